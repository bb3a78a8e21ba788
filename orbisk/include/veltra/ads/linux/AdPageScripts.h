#pragma once

namespace nbx::ads {

// The scripts put into ad pages before their own: the maker's ad bindings and the MRAID 2.0 bridge.
// Both send "js-call:" commands through an iframe and percent-encode every argument.
extern const char* const AD_BINDINGS_SCRIPT;
extern const char* const MRAID_SCRIPT;

} // namespace nbx::ads
