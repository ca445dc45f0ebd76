# Types of the extension module; trelvik/__init__.py re-exports the public names.
import os
from typing import Iterable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Contents = Union[bytes, bytearray, memoryview]

__version__: str

class LoadError(Exception): ...

class Material:
    @property
    def index(self) -> int: ...
    @property
    def texture_name(self) -> str: ...
    @property
    def shader_name(self) -> str: ...
    @property
    def lit_color(self) -> Tuple[int, int, int]: ...
    @property
    def unlit_color(self) -> Tuple[int, int, int]: ...
    @property
    def texture_path(self) -> Optional[str]: ...
    @property
    def texture_format(self) -> Optional[str]: ...

class Mesh:
    @property
    def positions(self) -> npt.NDArray[np.float32]: ...
    @property
    def uv(self) -> npt.NDArray[np.float32]: ...
    @property
    def vertices(self) -> npt.NDArray[np.float32]: ...
    @property
    def normals(self) -> npt.NDArray[np.float32]: ...
    @property
    def triangles(self) -> npt.NDArray[np.uint16]: ...
    @property
    def material_index(self) -> int: ...
    @property
    def material(self) -> Optional[Material]: ...
    @property
    def bounds(self) -> npt.NDArray[np.float32]: ...
    @property
    def center(self) -> Tuple[float, float, float]: ...
    @property
    def radius(self) -> float: ...
    @property
    def vertex_count(self) -> int: ...
    @property
    def triangle_count(self) -> int: ...

class DetailMaterial:
    name: str
    model_material: int
    shader: str
    compiler_shader: str
    game_material: str
    has_colors: bool
    diffuse: Tuple[float, float, float]
    specular: Tuple[float, float, float]
    ambient: Tuple[float, float, float]
    emissive: Tuple[float, float, float]
    opacity: float
    shininess: float
    two_sided: bool
    alpha_cutout: bool
    textures: dict

class DetailNode:
    name: str
    parent: int
    matrix: npt.NDArray[np.float32]

class Bone:
    name: str
    parent: int
    rest_position: Tuple[float, float, float]
    rest_rotation: Tuple[float, float, float, float]
    length: float
    game_material: str
    mass: float
    part: int

class BoneTrack:
    bone: int
    frames: npt.NDArray[np.float32]
    translations: npt.NDArray[np.float32]
    rotations: npt.NDArray[np.float32]
    scales: npt.NDArray[np.float32]

class Motion:
    name: str
    frame_start: float
    frame_end: float
    fps: float
    flags: int
    tracks: List[BoneTrack]
    bone_part: int
    speed: float
    accrue: float
    falloff: float
    power: float

class MeshDetail:
    material: int
    face_materials: npt.NDArray[np.int32]
    smoothing_groups: npt.NDArray[np.uint32]
    smoothing: str
    corner_normals: npt.NDArray[np.float32]
    stored_normals: bool
    matrix: npt.NDArray[np.float32]
    node: int
    bone_indices: npt.NDArray[np.uint16]
    bone_weights: npt.NDArray[np.float32]

class Detail:
    materials: List[DetailMaterial]
    meshes: List[MeshDetail]
    nodes: List[DetailNode]
    bones: List[Bone]
    motions: List[Motion]
    bone_parts: List[str]
    notes: List[str]

class Model:
    @property
    def format(self) -> str: ...
    @property
    def format_tag(self) -> int: ...
    @property
    def path(self) -> str: ...
    @property
    def meshes(self) -> List[Mesh]: ...
    @property
    def materials(self) -> List[Material]: ...
    @property
    def detail(self) -> Optional[Detail]: ...
    @property
    def center(self) -> Tuple[float, float, float]: ...
    @property
    def bounds(self) -> npt.NDArray[np.float32]: ...
    @property
    def vertex_count(self) -> int: ...
    @property
    def triangle_count(self) -> int: ...
    def to_trimesh(self, process: bool = False): ...

def load(
    source: Union[_Path, _Contents],
    textures: bool = False,
    detail: bool = False,
    *,
    path: Optional[_Path] = None,
    texture_dirs: Union[_Path, Iterable[_Path]] = (),
    seed: int = 1,
) -> Model: ...
def load_batch(paths: Sequence[_Path], jobs: int, textures: bool, detail: bool, texture_dirs: Iterable[_Path],
               seed: int) -> List[Union[Model, LoadError]]: ...
def report_line(path: bytes, walked: bool, error: bytes, full: bool, skeleton: bool, textures: bool, texture_dirs: Iterable[bytes],
                seed: int) -> Optional[str]: ...
def report_lines(items: Sequence[Tuple[bytes, bool, bytes]], full: bool, skeleton: bool, textures: bool, texture_dirs: Iterable[bytes],
                 seed: int) -> List[Optional[str]]: ...
def is_model_header(head: bytes) -> bool: ...
def decode_texture(source: Union[bytes, _Contents], is_bytes: bool) -> npt.NDArray[np.uint8]: ...

class Walk:
    def __init__(self, arguments: List[bytes], extensions: List[str]) -> None: ...
    def __iter__(self) -> Iterator[Tuple[bytes, bool, bytes]]: ...
    def __next__(self) -> Tuple[bytes, bool, bytes]: ...

class Survey:
    def __init__(self, arguments: List[bytes], extensions: List[str], full: bool, skeleton: bool, textures: bool,
                 texture_dirs: List[bytes], seed: int) -> None: ...
    def __iter__(self) -> Iterator[str]: ...
    def __next__(self) -> str: ...
