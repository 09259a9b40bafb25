#pragma once
// A test of controls: the forms layer's fakes installed and an empty form to place them on.

#include <gtest/gtest.h>

#include "platform/forms/driver/form_driver.h"
#include "platform/forms/form.h"

namespace formstest {

class FormTest : public ::testing::Test {
 protected:
  FormsTestEnvironment env;
  TForm* form = env.App()->CreateForm<TForm>();
};

}  // namespace formstest
