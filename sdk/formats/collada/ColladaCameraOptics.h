// What the Collada reader and writer agree on about a camera's optics: the
// aspect of the picture it renders, which the document's aspect_ratio is,
// and when a camera holds one at all.
#pragma once

namespace duzsdk {

class KDuzCamera;

// Whether the camera holds a render aspect of its own: a camera that still
// has the class's (the picture follows the window, last 320 by 200, square
// pixels) holds none, and a document then gives none, leaving the aspect
// to the viewer.
bool ColladaHoldsRenderAspect(const KDuzCamera& camera);

// Gives the camera the render aspect `ratio` as the reader takes a
// document's aspect_ratio (the camera's aspect width over the ratio), held
// even where those values are the class's own.
void ColladaSetRenderAspect(KDuzCamera& camera, double ratio);

// The focal length the camera's field of view gives through its film, as
// the camera class derives it: the horizontal field of view through the
// film's width when the camera holds both.
double ColladaFocalLengthOfView(const KDuzCamera& camera);

}  // namespace duzsdk
