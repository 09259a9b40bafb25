#pragma once
#include "app/windows/player_form.h"
