// The pictures of Markora's two toolbars (main toolbar 128, mark toolbar
// 149), drawn in code as the suite's program icons are (apps/icons): each on
// a 16 x 15 canvas, painted once at device scale 1 and once at scale 2, so
// the buttons stay sharp on a 2x screen.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace markora {

// The size of every toolbar button's picture, in device-independent pixels.
inline constexpr QSize kToolbarPictureSize(16, 15);

// The picture of a toolbar command at one device scale (1 or 2): an image of
// 16 x 15 times the scale, with that device pixel ratio; a null image for a
// command that has no picture.
QImage DrawToolbarPicture(int id, int scale);

// The command's picture at scale 1 and 2; a null icon without a picture.
QIcon ToolbarIcon(int id);

}  // namespace markora
