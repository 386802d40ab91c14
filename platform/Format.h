// The toolkit's formatting routine as far as the component uses it: %s takes
// the next text, %% is a percent sign; anything else raises EConvertError.
#pragma once

#include <string>
#include <vector>

namespace zarnel {

std::string Format(const std::string& Fmt, const std::vector<std::string>& Args);

}  // namespace zarnel
