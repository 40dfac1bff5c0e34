// quiets the sound library's own complaints, so that a machine without a
// sound device gets the editor's one line and not ALSA's half a dozen
#pragma once

namespace hush {

// silences libasound's error printer when the library is there; loads it by
// name at run time, so the editor does not depend on it
void alsa();

} // namespace hush
