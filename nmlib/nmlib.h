// nmlib: the editor's support library
#pragma once

namespace nm {

extern const double nomoka_lib_version;

} // namespace nm
