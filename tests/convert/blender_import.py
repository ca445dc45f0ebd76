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


def posed_vertices(armature, meshes, action_name, seconds):
    # The motion's action alone (the importer stashes the others in NLA tracks), at the frame
    # `seconds` falls on at the scene's rate from the action's first key; the evaluated
    # vertices in world space, turned back from Blender's z-up to glTF's y-up.
    scene = bpy.context.scene
    data = armature.animation_data
    for track in data.nla_tracks:
        track.mute = True
    # glTF's importer names an action after its animation (with the object after "_"), FBX's
    # as object|stack|layer.
    actions = [a for a in bpy.data.actions if a.name == action_name or a.name.startswith(action_name + "_") or
               ("|" + action_name + "|") in ("|" + a.name + "|")]
    # Bones the action does not key stand at their rest, as glTF has them, not where the
    # action evaluated before left them.
    for bone in armature.pose.bones:
        bone.location = (0, 0, 0)
        bone.rotation_quaternion = (1, 0, 0, 0)
        bone.scale = (1, 1, 1)
    data.action = actions[0]
    first = min(k.co[0] for c in actions[0].fcurves for k in c.keyframe_points)
    scene.frame_set(0)
    frame = first + seconds * scene.render.fps / scene.render.fps_base
    scene.frame_set(int(frame // 1), subframe=frame % 1)
    depsgraph = bpy.context.evaluated_depsgraph_get()
    points = []
    for obj in meshes:
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        for vertex in mesh.vertices:
            p = evaluated.matrix_world @ vertex.co
            points.append([p.x, p.z, -p.y])
        evaluated.to_mesh_clear()
    return points


def skeleton(row, objects):
    armatures = [o for o in bpy.data.objects if o.type == "ARMATURE"]
    if not armatures:
        return {"bones": {}, "actions": 0, "posed": []}
    armature = armatures[0]
    bones = {b.name: (b.parent.name if b.parent else "") for b in armature.data.bones}
    posed = [posed_vertices(armature, objects, p["action"], p["seconds"]) for p in row.get("poses", [])]
    return {"bones": bones, "actions": len(bpy.data.actions), "posed": posed}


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
    if row.get("skeleton"):
        return skeleton(row, objects)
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
