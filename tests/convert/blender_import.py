# Imports each file named after "--" into an empty Blender scene with Blender's own importer
# for its extension and prints one JSON line a file: what a user would find there.
#   blender -b --factory-startup --python blender_import.py -- a.fbx b.glb
# Keys: ok, error, objects (mesh objects), faces, vertices, materials (distinct), images (file
# names of the images the materials' nodes use, with whether each loaded), alphaLinked (materials
# whose Principled BSDF alpha comes from an image's alpha), box (world-space bounds).
import json
import os
import sys

import bpy
import numpy

# Debian 12's Blender 3.4 and its numpy 1.24 disagree: the glTF importer still names numpy's
# removed alias numpy.bool, which was the builtin bool all along.
if not hasattr(numpy, "bool") or numpy.bool is not bool:
    try:
        numpy.bool
    except AttributeError:
        numpy.bool = bool

IMPORTERS = {
    ".fbx": lambda path: bpy.ops.import_scene.fbx(filepath=path),
    ".glb": lambda path: bpy.ops.import_scene.gltf(filepath=path),
    ".gltf": lambda path: bpy.ops.import_scene.gltf(filepath=path),
    ".obj": lambda path: bpy.ops.wm.obj_import(filepath=path),
    ".dae": lambda path: bpy.ops.wm.collada_import(filepath=path),
}


def empty_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def alpha_from_image(material):
    if not material.use_nodes:
        return False
    for node in material.node_tree.nodes:
        if node.type != "BSDF_PRINCIPLED":
            continue
        for link in node.inputs["Alpha"].links:
            source = link.from_node
            if source.type == "TEX_IMAGE" and link.from_socket.name == "Alpha" and source.image:
                return True
    return False


def images_of(material):
    out = []
    if material.use_nodes:
        for node in material.node_tree.nodes:
            if node.type == "TEX_IMAGE" and node.image:
                out.append(node.image)
    return out


def report(path):
    empty_scene()
    result = {"path": path, "ok": False}
    try:
        state = IMPORTERS[os.path.splitext(path)[1].lower()](path)
    except Exception as error:  # the importers raise on files they refuse
        result["error"] = str(error).strip().splitlines()[-1] if str(error).strip() else repr(error)
        return result
    if "FINISHED" not in state:
        result["error"] = "importer returned %s" % sorted(state)
        return result
    meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]
    materials, images = {}, {}
    faces = vertices = 0
    lo, hi = [float("inf")] * 3, [float("-inf")] * 3
    for o in meshes:
        faces += len(o.data.polygons)
        vertices += len(o.data.vertices)
        for slot in o.material_slots:
            if slot.material:
                materials[slot.material.name] = slot.material
        for v in o.data.vertices:
            w = o.matrix_world @ v.co
            for k in range(3):
                lo[k], hi[k] = min(lo[k], w[k]), max(hi[k], w[k])
    for m in materials.values():
        for image in images_of(m):
            name = bpy.path.basename(image.filepath) or image.name
            images[name] = image.size[0] > 0  # reading the size loads the image
    result.update(
        ok=True,
        objects=len(meshes),
        faces=faces,
        vertices=vertices,
        materials=len(materials),
        images=images,
        alphaLinked=sorted(m.name for m in materials.values() if alpha_from_image(m)),
        blendModes=sorted({m.blend_method for m in materials.values()}),
        box=[lo, hi] if meshes else None,
    )
    return result


paths = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
for p in paths:
    print("TRELVIK-BLENDER " + json.dumps(report(p)), flush=True)
