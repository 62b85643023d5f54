// The plug-in module itself holds no code: the subsystem libraries linked into it
// provide the entry point and the static components.
