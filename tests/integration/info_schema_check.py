"""Checks `picodex info` JSON output against doc/info.schema.json.

usage: info_schema_check.py SCHEMA DOCUMENT LINES EXPECTED
DOCUMENT holds --json output, LINES --json-lines output of the same files;
EXPECTED is a string of 'p' (picture) and 'e' (error), one letter per file.
"""
import json
import sys

import jsonschema

schema_path, document_path, lines_path, expected = sys.argv[1:5]
schema = json.load(open(schema_path))
document = json.load(open(document_path))
jsonschema.validate(document, schema)
record_schema = {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": "#/$defs/record"}
lines = [json.loads(line) for line in open(lines_path) if line.strip()]
for record in lines:
    jsonschema.validate(record, record_schema)
kinds = "".join("e" if "error" in r else "p" for r in document)
if kinds != expected or lines != document:
    sys.exit(f"records {kinds}, expected {expected}; lines equal to document: {lines == document}")
print("ok")
