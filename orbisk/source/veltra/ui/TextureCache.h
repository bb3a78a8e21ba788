#pragma once

namespace nbx::ui {

// Drops the textures made from bitmaps, which belong to the context they were drawn with.
void releaseBitmapTextures();

} // namespace nbx::ui
