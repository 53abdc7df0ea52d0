// The parameter record's fields by name, as "Field=value" text: what the
// imageio tool prints and what its overrides set.
#pragma once

#include "params.h"

#include <string>
#include <utility>
#include <vector>

namespace vt {

// Every field with a value, in declaration order, as name/value pairs. Lists
// give one entry per item ("PxmComments[0]"); EXIF fields appear only when
// the record holds EXIF data.
std::vector<std::pair<std::string, std::string>> DescribeParams(const TImageParams& params);

// Sets one scalar field from text. Returns false with a reason for an
// unknown field or a value that does not fit it.
bool SetParamField(TImageParams& params, const std::string& name, const std::string& value, std::string* error);

} // namespace vt
