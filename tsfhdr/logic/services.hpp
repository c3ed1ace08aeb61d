// What the logic model uses of the randomizer's driver, settings and utility code.
#pragma once
#include "seedgen/option_names.h"
#include "seedgen/random.h"
#include "seedgen/settings.h"
#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/string.h"
#include "utility/text.h"
#include "utility/yaml.h"
