// Status objects as a host receives them from failing operations.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace picodex::testing {
namespace {

// The host image is null here as well, and a null image alone gives code 3, so the expected 5
// shows that the missing file name takes precedence.
TEST(Status, NullFileNameGivesArgumentError) {
  auto reader = Query<ISourceFactory>(ComponentAt(0).Get(), IID_ISourceFactory);
  ASSERT_TRUE(reader);
  auto image = host::HostPluginManager::Create(0x0409);
  IStatus* status = nullptr;
  EXPECT_FALSE(reader->CreateSource(nullptr, nullptr, nullptr, &status));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetPluginError(), 5);
  EXPECT_EQ(status->GetSystemError(), 0);
  EXPECT_EQ(status->GetMessage(), nullptr);
  EXPECT_EQ(status->GetData(), nullptr);
  auto ex = Query<IStatusEx>(status, IID_IStatusEx);
  ASSERT_TRUE(ex);
  EXPECT_EQ(Str(ex->GetSourceFile()), u"PicodexSourceFactory");
  EXPECT_GT(ex->GetSourceLine(), 0);
  // This gives back the reference from CreateSource; ex still holds its own until the test's scope
  // ends.
  status->Release();

  // Without a status out-parameter nothing is created.
  EXPECT_FALSE(reader->CreateSource(nullptr, nullptr, nullptr, nullptr));
}

TEST(Status, FacesAndLifetime) {
  auto factory = Query<IImageSaverFactory>(ComponentAt(3).Get(), IID_IImageSaverFactory);
  ASSERT_TRUE(factory);
  IStatus* status = nullptr;
  // A null out-pointer for the saver is what provokes the failure.
  EXPECT_FALSE(factory->CreateSaver(nullptr, &status));
  ASSERT_NE(status, nullptr);
  auto ex = Query<IStatusEx>(status, IID_IStatusEx);
  ASSERT_TRUE(ex);
  EXPECT_EQ(Str(ex->GetSourceFile()), u"BmpTargetFactory");
  EXPECT_EQ(ex->GetSourceLine(), 110);
  EXPECT_EQ(static_cast<void*>(ex.Get()), static_cast<void*>(status));
  // ex must let go before the counts below, or AddRef would return 3 instead of 2.
  ex.Reset();

  // The non-null start value proves that a refused query clears the out-pointer.
  void* displayable = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(status->QueryInterface(IID_IDisplayable, &displayable), E_NOINTERFACE);
  EXPECT_EQ(displayable, nullptr);
  EXPECT_EQ(status->QueryInterface(IID_IStatus, nullptr), E_INVALIDARG);

  // The caller's single reference goes 1, 2, 1, 0, so status must not be used after the last
  // Release.
  EXPECT_EQ(status->AddRef(), 2u);
  EXPECT_EQ(status->Release(), 1u);
  EXPECT_EQ(status->Release(), 0u);  // deleted here; the sanitizer build checks no leak
}

}  // namespace
}  // namespace picodex::testing
