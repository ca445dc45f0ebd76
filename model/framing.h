// Framing: where the viewer's camera has to stand so the whole model fills a view,
// or a square image, keeping the viewer's viewing direction and the requested rotation.
#pragma once
#include "model/model.h"

struct Framing {
    float zoom;                 // the viewer's camera distance parameter
    float tranX, tranY, tranZ;  // moves the model's box centre onto the look-at point
    double nearPlane, farPlane; // tight around the model, so any size keeps its depth precision
    // The frustum's sides at the near plane (glFrustum): cropped to the model and centred on
    // it, since a perspective view of the centred box is not itself centred.
    double left, right, bottom, top;
};

// The box around every finite vertex of the model. Taken from the vertices, not the meshes'
// box fields: those come from the file for some formats and need not hold the geometry (some
// are stored upside down). False when there is no finite vertex.
bool modelBounds(const Model& model, Vec3& low, Vec3& high);

// Frames the box [low, high] turned by rotX, rotY, rotZ (degrees, applied as the frame applies
// them). The camera keeps the viewer's direction and stands where the vertical field of view
// fovY (degrees) takes in the whole box; the frustum then crops to the box's image so that it
// takes `fill` (0..1] of the larger side of a view of `aspect` (width / height).
Framing frameBox(Vec3 low, Vec3 high, float rotX, float rotY, float rotZ, float fovY, float fill, double aspect);

// The area the model's triangles cover seen from the viewer's camera direction with the model
// turned by rotX, rotY, rotZ (as frameBox takes them), without perspective, every triangle
// counted whichever way it faces: twice the silhouette for a closed convex model, and for any
// model a measure that grows with it. Triangles with a non-finite corner count nothing.
double projectedArea(const Model& model, float rotX, float rotY, float rotZ);

// The turn thumbnails use: of a few candidates (the start view, an eighth and a quarter turn
// about the vertical axis, a look from above), the one with the largest projectedArea, but
// the start view unless that is at least half as large again. The start view is how the
// viewer opens the file and shows a box-like model well; a long model seen end on is turned.
Vec3 largestViewTurn(const Model& model);
