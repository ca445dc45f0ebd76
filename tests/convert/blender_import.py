# Run by Blender (`blender -b --factory-startup --python blender_import.py -- TABLE RESULTS`):
# imports every file the table names, one after another in one Blender process (its start-up
# is the slow part), and writes what Blender made of each as JSON for the test to compare.
import json
import sys

import numpy

# Debian 12's Blender 3.4 glTF importer still uses numpy.bool, which its numpy 1.24 removed.
if "bool" not in numpy.__dict__:
    numpy.bool = bool

import bpy

IMPORTERS = {
    "glb": lambda path: bpy.ops.import_scene.gltf(filepath=path),
    "gltf": lambda path: bpy.ops.import_scene.gltf(filepath=path),
    "obj": lambda path: bpy.ops.wm.obj_import(filepath=path),
    "fbx": lambda path: bpy.ops.import_scene.fbx(filepath=path),
    "dae": lambda path: bpy.ops.wm.collada_import(filepath=path),
}


def linked(material, from_type, from_socket, to_socket):
    if not material.node_tree:
        return False
    return any(link.from_node.type == from_type and link.from_socket.name == from_socket and
               link.to_socket.name == to_socket for link in material.node_tree.links)


def against_normals(obj):
    # Triangles with a corner whose normal points away from the triangle's face.
    mesh = obj.data
    mesh.calc_normals_split()
    count = 0
    for polygon in mesh.polygons:
        face = polygon.normal
        if any(face.dot(mesh.loops[i].normal) < 0 for i in polygon.loop_indices):
            count += 1
    return count


def imported(row):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    IMPORTERS[row["format"]](row["path"])
    objects = [o for o in bpy.data.objects if o.type == "MESH"]
    materials = {}
    for material in bpy.data.materials:
        materials[material.name] = {
            "blend": material.blend_method,
            "threshold": round(material.alpha_threshold, 4),
            "alphaLinked": linked(material, "TEX_IMAGE", "Alpha", "Alpha"),
            "colourLinked": linked(material, "TEX_IMAGE", "Color", "Base Color"),
        }
    # By file: Blender's FBX importer gives an image used for colour and alpha a second
    # datablock of the same file (the alpha one is non-colour data). Packed images (a .glb's)
    # have no file and go by name.
    images = sorted({bpy.path.basename(node.image.filepath) or node.image.name
                     for m in bpy.data.materials if m.node_tree
                     for node in m.node_tree.nodes if node.type == "TEX_IMAGE" and node.image and
                     node.image.size[0] > 0})
    corners = [o.matrix_world @ v.co for o in objects for v in o.data.vertices]
    box = [[min(c[k] for c in corners) for k in range(3)],
           [max(c[k] for c in corners) for k in range(3)]] if corners else None
    return {
        "objects": len(objects),
        "box": box,
        "faces": sum(len(o.data.polygons) for o in objects),
        "materials": materials,
        "images": images,
        "againstNormals": sum(against_normals(o) for o in objects) if row.get("checkNormals") else 0,
    }


def main():
    table, results = sys.argv[sys.argv.index("--") + 1:][:2]
    out = []
    with open(table) as f:
        rows = json.load(f)
    for row in rows:
        try:
            out.append(imported(row))
        except Exception as error:  # one file's failure is that row's, not the run's
            out.append({"error": str(error)})
    with open(results, "w") as f:
        json.dump(out, f)


main()
