// The chain of a conversion as the command line gives it: the converters
// of --convert (or of the presets' "convert"), then the presets and the
// --set settings applied in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "zorp/chain.h"

// Builds `chain` from `args`. Fails, with the message to show and what is
// at fault as data, on a preset that cannot be read or is not valid (the
// data name it), no converter or an unknown one (option "converters"), and
// a --set that is malformed, names an unknown converter or field, holds a
// bad value or names a converter not in the chain (option "settings").
std::optional<SettingError> buildChain(const zorp::Chain& args, std::vector<ConverterSettings>& chain);
