// Decal fragments: the world surfaces inside a polygon projected along a
// vector, clipped to the projected volume and handed back to the client game
// as runs of points in its own buffers. Only the main world is searched.
#include "renderer/tr_local.h"

// Also the limit R_MarkFragments cuts an input polygon to; its plane arrays are two larger, for
// the two end planes.
constexpr int MAX_VERTS_ON_POLY = 64;
// When a query's list holds this many surfaces, R_BoxSurfaces_r stops collecting, and surfaces met
// later give no fragments.
constexpr int MAX_MARK_SURFACES = 64;
constexpr float MARK_CLIP_EPSILON = 0.5f;

// The three values also index `counts` in R_ChopPolyBehindPlane, so they must stay 0, 1 and 2.
constexpr int SIDE_FRONT = 0;
constexpr int SIDE_BACK = 1;
constexpr int SIDE_ON = 2;

// Keeps the part of a polygon in front of the plane; a polygon of 62 or more
// points is not clipped and yields nothing.
void R_ChopPolyBehindPlane(int numInPoints, vec3_t inPoints[MAX_VERTS_ON_POLY], int *numOutPoints,
                           vec3_t outPoints[MAX_VERTS_ON_POLY], const vec3_t normal, float dist, float epsilon) {
    float dists[MAX_VERTS_ON_POLY + 4];
    int sides[MAX_VERTS_ON_POLY + 4];
    int counts[3] = {0, 0, 0};

    *numOutPoints = 0;
    // Cutting a convex polygon can add one point, so 61 points may become 62; the early limit
    // keeps the output inside outPoints.
    if (numInPoints >= MAX_VERTS_ON_POLY - 2)
        return;
    for (int i = 0; i < numInPoints; i++) {
        const float dot = DotProduct(inPoints[i], normal) - dist;
        dists[i] = dot;
        // With an epsilon of 0.5, a distance of 0.6 is in front, -0.6 is behind and 0.4 counts as
        // on the plane.
        sides[i] = dot > epsilon ? SIDE_FRONT : dot < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // The first point's side and distance are repeated past the end, so that the closing edge can
    // be read as i and i + 1.
    sides[numInPoints] = sides[0];
    dists[numInPoints] = dists[0];

    // A polygon lying wholly within epsilon of the plane ends here too, with no points, because
    // SIDE_ON does not count as front.
    if (!counts[SIDE_FRONT])
        return;
    if (!counts[SIDE_BACK]) {
        *numOutPoints = numInPoints;
        memcpy(outPoints, inPoints, numInPoints * sizeof(vec3_t));
        return;
    }
    for (int i = 0; i < numInPoints; i++) {
        const float *p1 = inPoints[i];
        float *clip = outPoints[*numOutPoints];
        // A point on the plane is itself the crossing, so it is kept and its outgoing edge needs
        // no cut.
        if (sides[i] == SIDE_ON) {
            VectorCopy(p1, clip);
            (*numOutPoints)++;
            continue;
        }
        if (sides[i] == SIDE_FRONT) {
            VectorCopy(p1, clip);
            (*numOutPoints)++;
            clip = outPoints[*numOutPoints];
        }
        // What remains is an edge running from front to back or back to front; it gets a new point
        // where it meets the plane.
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i])
            continue;
        // Unlike sides and dists, inPoints has no repeated first entry, so the index wraps here.
        const float *p2 = inPoints[(i + 1) % numInPoints];
        const float d = dists[i] - dists[i + 1];
        // Distances of 3 and -1 give 3 / 4, a cut three quarters of the way from p1 to p2.
        const float dot = d == 0 ? 0 : dists[i] / d;
        for (int j = 0; j < 3; j++)
            clip[j] = p1[j] + dot * (p2[j] - p1[j]);
        (*numOutPoints)++;
    }
}

// Collects the world's candidate surfaces in the box, marking every surface
// looked at with the query's view count.
void R_BoxSurfaces_r(mnode_t *node, const vec3_t mins, const vec3_t maxs, surfaceType_t **list, int listsize,
                     int *listlength, const vec3_t dir) {
    // A contents value of -1 marks an inner node; the loop ends at a leaf.
    while (node->contents == -1) {
        const int s = BoxOnPlaneSide(mins, maxs, node->plane);
        if (s == 1) {
            node = node->children[0];
        } else if (s == 2) {
            node = node->children[1];
        } else {
            // The box straddles the plane: the front child is searched by recursion and the back
            // child by this loop. Both add to the same list through listlength.
            R_BoxSurfaces_r(node->children[0], mins, maxs, list, listsize, listlength, dir);
            node = node->children[1];
        }
    }
    msurface_t **mark = node->firstmarksurface;
    for (int c = node->nummarksurfaces; c > 0 && *listlength < listsize; c--, mark++) {
        msurface_t *surf = *mark;
        if ((surf->shader->surfaceFlags & (0x80000 | 0x100000)) || (surf->shader->contentFlags & 0x8)) {
            surf->viewCount = tr.viewCount;
            continue;
        }
        if (*surf->data == SF_FACE) {
            const auto *face = reinterpret_cast<srfSurfaceFace_t *>(surf->data);
            const int s = BoxOnPlaneSide(mins, maxs, &face->plane);
            // The face's plane must cross the box and the face must look against the projection.
            // For dir (0,0,-1), a floor with normal (0,0,1) gives -1 and passes, while a wall
            // gives 0 and is rejected.
            if (s == 1 || s == 2 || DotProduct(face->plane.normal, dir) > -0.5f) {
                surf->viewCount = tr.viewCount;
                continue;
            }
        } else if (*surf->data != SF_GRID && *surf->data != SF_TRIANGLES) {
            surf->viewCount = tr.viewCount;
            continue;
        }
        // A surface can be listed by several leafs. The stamp lets it into the list once per
        // query, which works because R_MarkFragments raises tr.viewCount before the search.
        if (surf->viewCount != tr.viewCount) {
            surf->viewCount = tr.viewCount;
            list[*listlength] = surf->data;
            (*listlength)++;
        }
    }
}

// Clips one polygon by every plane and stores what is left as the next
// fragment; one that does not fit the remaining points is dropped.
void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                        const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer, int maxFragments,
                        markFragment_t *fragmentBuffer, int *returnedPoints, int *returnedFragments, const vec3_t,
                        const vec3_t) {
    // Selects which of the two buffers holds the current polygon. The caller must fill buffer 0,
    // and each cut reads one buffer and writes the other.
    int pingPong = 0;
    for (int i = 0; i < numPlanes; i++) {
        // numClipPoints goes in by value and comes back through its address; the callee clears the
        // output count at once but still has its own copy of the input count.
        R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], normals[i],
                              dists[i], MARK_CLIP_EPSILON);
        pingPong ^= 1;
        if (numClipPoints == 0)
            return;
    }
    // A fragment is stored whole or not at all. After one is dropped for lack of points, a later,
    // smaller one may still fit.
    if (numClipPoints + *returnedPoints > maxPoints || *returnedFragments >= maxFragments)
        return;
    markFragment_t *mf = fragmentBuffer + *returnedFragments;
    mf->firstPoint = *returnedPoints;
    mf->numPoints = numClipPoints;
    // firstPoint counts points while pointBuffer is a flat float array, hence the factor 3: after
    // 4 stored points the next run starts at float 12.
    memcpy(pointBuffer + *returnedPoints * 3, clipPoints[pingPong], numClipPoints * sizeof(vec3_t));
    *returnedPoints += numClipPoints;
    (*returnedFragments)++;
}

// The two tests are independent, so the first point added after ClearBounds sets both ends of the
// box.
static void AddToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (v[i] < mins[i])
            mins[i] = v[i];
        if (v[i] > maxs[i])
            maxs[i] = v[i];
    }
}

// Normal (a - b) x (c - b), scaled to unit length with the fast inverse root.
static void TriangleNormal(const vec3_t a, const vec3_t b, const vec3_t c, vec3_t normal) {
    vec3_t v1, v2;
    VectorSubtract(a, b, v1);
    VectorSubtract(c, b, v2);
    CrossProduct(v1, v2, normal);
    VectorScale(normal, Y_rsqrt(DotProduct(normal, normal)), normal);
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    // Nothing to project, or no room for one fragment: the caller's buffers
    // are not written at all.
    if (numPoints <= 0 || maxFragments <= 0 || maxPoints <= 0 || !tr.world)
        return 0;

    // A new count makes the stamps left on surfaces by earlier queries stale.
    tr.viewCount++;
    vec3_t projectionDir;
    VectorNormalize2(projection, projectionDir);  // stays zero for a zero projection

    vec3_t mins, maxs;
    ClearBounds(mins, maxs);
    if (numPoints > MAX_VERTS_ON_POLY)
        numPoints = MAX_VERTS_ON_POLY;
    for (int i = 0; i < numPoints; i++) {
        vec3_t temp;
        AddToBounds(points[i], mins, maxs);
        VectorAdd(points[i], projection, temp);
        AddToBounds(temp, mins, maxs);
        // Leafs just in front of the hit surface count too.
        VectorMA(points[i], -20, projectionDir, temp);
        AddToBounds(temp, mins, maxs);
    }

    vec3_t normals[MAX_VERTS_ON_POLY + 2];
    float dists[MAX_VERTS_ON_POLY + 2];
    for (int i = 0; i < numPoints; i++) {
        vec3_t v1, v2;
        VectorSubtract(points[(i + 1) % numPoints], points[i], v1);
        VectorAdd(points[i], projection, v2);
        VectorSubtract(points[i], v2, v2);
        // The plane holds edge i and the projection direction. For an edge along +x projected
        // along -z the normal is (0,-1,0), so the polygon must lie on the -y side; the point order
        // decides which side is kept.
        CrossProduct(v1, v2, normals[i]);
        VectorScale(normals[i], Y_rsqrt(DotProduct(normals[i], normals[i])), normals[i]);
        dists[i] = DotProduct(normals[i], points[i]);
    }
    // The two end planes keep what lies from 32 units before points[0] to 20 units past it along
    // projectionDir. The projection's length does not change that range, only the search box.
    VectorCopy(projectionDir, normals[numPoints]);
    dists[numPoints] = DotProduct(normals[numPoints], points[0]) - 32;
    VectorCopy(projectionDir, normals[numPoints + 1]);
    VectorInverse(normals[numPoints + 1]);
    dists[numPoints + 1] = DotProduct(normals[numPoints + 1], points[0]) - 20;
    const int numPlanes = numPoints + 2;

    surfaceType_t *surfaces[MAX_MARK_SURFACES];
    int numsurfaces = 0;
    R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numsurfaces, projectionDir);

    int returnedPoints = 0;
    int returnedFragments = 0;
    vec3_t clipPoints[2][MAX_VERTS_ON_POLY];
    auto addTriangle = [&](const float *a, const float *b, const float *c) {
        // Clipping overwrites both buffers, so buffer 0 is refilled for every triangle.
        VectorCopy(a, clipPoints[0][0]);
        VectorCopy(b, clipPoints[0][1]);
        VectorCopy(c, clipPoints[0][2]);
        R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer, maxFragments,
                           fragmentBuffer, &returnedPoints, &returnedFragments, mins, maxs);
        // True once the fragment buffer is full, which ends the whole walk; a full point buffer
        // does not stop it.
        return returnedFragments == maxFragments;
    };

    for (int i = 0; i < numsurfaces; i++) {
        if (*surfaces[i] == SF_GRID) {
            const auto *cv = reinterpret_cast<srfGridMesh_t *>(surfaces[i]);
            // Each grid cell gives two triangles sharing the v10 to v01 diagonal, so a 3 by 3 grid
            // yields 8.
            for (int m = 0; m < cv->height - 1; m++) {
                for (int n = 0; n < cv->width - 1; n++) {
                    const float *v00 = cv->verts[m * cv->width + n].xyz;
                    const float *v10 = cv->verts[(m + 1) * cv->width + n].xyz;
                    const float *v01 = cv->verts[m * cv->width + n + 1].xyz;
                    const float *v11 = cv->verts[(m + 1) * cv->width + n + 1].xyz;
                    vec3_t normal;
                    TriangleNormal(v00, v10, v01, normal);
                    // A negative product means the triangle faces the projection; edge-on and
                    // back-facing ones are left out.
                    if (DotProduct(normal, projectionDir) < -0.1f && addTriangle(v00, v10, v01))
                        return returnedFragments;
                    TriangleNormal(v01, v10, v11, normal);
                    if (DotProduct(normal, projectionDir) < -0.05f && addTriangle(v01, v10, v11))
                        return returnedFragments;
                }
            }
        } else if (*surfaces[i] == SF_FACE) {
            const auto *surf = reinterpret_cast<srfSurfaceFace_t *>(surfaces[i]);
            if (DotProduct(surf->plane.normal, projectionDir) > -0.5f)
                continue;
            // The indexes lie in the same memory block as the face, ofsIndices bytes from its
            // start.
            const int *indexes = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(surf) + surf->ofsIndices);
            for (int k = 0; k + 2 < surf->numIndices; k += 3) {
                if (addTriangle(surf->points[indexes[k]], surf->points[indexes[k + 1]], surf->points[indexes[k + 2]]))
                    return returnedFragments;
            }
        } else if (*surfaces[i] == SF_TRIANGLES) {
            const auto *surf = reinterpret_cast<srfTriangles_t *>(surfaces[i]);
            for (int k = 0; k + 2 < surf->numIndexes; k += 3) {
                const float *a = surf->verts[surf->indexes[k]].xyz;
                const float *b = surf->verts[surf->indexes[k + 1]].xyz;
                const float *c = surf->verts[surf->indexes[k + 2]].xyz;
                vec3_t normal;
                // Such a surface has no single plane for R_BoxSurfaces_r to test, so facing is
                // decided per triangle here.
                TriangleNormal(a, b, c, normal);
                if (DotProduct(normal, projectionDir) < -0.1f && addTriangle(a, b, c))
                    return returnedFragments;
            }
        }
    }
    return returnedFragments;
}
