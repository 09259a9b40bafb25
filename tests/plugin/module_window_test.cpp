// The built plug-in under a GUI host: Init opens the window beside the host's window, Quit
// takes it away, and the library can be closed and loaded again.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "outside/include/dsp_module.h"
#include "platform/forms/driver/form_driver.h"

namespace {

// The shown top-level window other than the host (the plug-in's forms are its own copy, so
// it is found through Qt alone).
QWidget* PluginWindow(const QWidget* Host) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != Host && w->isVisible()) return w;
  return nullptr;
}

TEST(PluginModuleWindow, InitShowsTheWindowAndQuitRemovesItAcrossReloads) {
  formstest::FormsTestEnvironment env;
  QWidget host;
  host.setGeometry(300, 100, 300, 300);
  host.show();
  for (int round = 0; round < 2; ++round) {
    void* handle = ::dlopen(PLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << ::dlerror();
    auto entry = reinterpret_cast<winampDSPGetHeaderType>(::dlsym(handle, "winampDSPGetHeader2"));
    ASSERT_NE(nullptr, entry);
    winampDSPModule* m = entry()->getModule(0);
    m->hwndParent = &host;
    m->hDllInstance = handle;
    ASSERT_EQ(0, m->Init(m));
    ASSERT_EQ(0, m->Init(m));  // a second host shares the window
    env.Pump();
    QWidget* window = PluginWindow(&host);
    ASSERT_NE(nullptr, window) << "round " << round;
    EXPECT_EQ(QSize(275, 232), window->size());
    m->Quit(m);
    EXPECT_EQ(window, PluginWindow(&host)) << "the first Quit keeps the window for the other host";
    m->Quit(m);
    env.Pump();
    EXPECT_EQ(nullptr, PluginWindow(&host));
    m->hwndParent = nullptr;
    ASSERT_EQ(0, ::dlclose(handle));
    env.Pump();
  }
}

}  // namespace
