// trelvik._trelvik: the readers, the records and trelvik-info's reports for Python. Every
// array a Model hands out is a view of the loaded memory, not a copy: it holds a reference to
// the load, so the memory outlives the last Python object that reaches it. Loads, walks and
// texture decoding run with the interpreter's lock released, so threads load side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "loaders/loaders.h"
#include "loaders/textures.h"
#include "model/detail.h"
#include "model/model.h"
#include "tools/common/batch.h"
#include "tools/common/model_files.h"
#include "tools/info/info_report.h"
#include "trelvik_version.h"

namespace py = pybind11;

namespace {

// A failed load, file read or decode; raised in Python as trelvik.LoadError with the reason.
struct LoadFailure {
    std::string reason;
};

// One load and everything that came with it. Shared by every object and array that reaches
// into it; the last one to go frees the Model.
struct Loaded {
    // Null until a reader returns a model, and it stays null after a failed load, so the
    // destructor also runs with a null model when such a Loaded is dropped.
    Model* model = nullptr;
    // Null unless detail was asked for. The object is made before the load because the reader is
    // given its address to fill.
    std::unique_ptr<ModelDetail> detail;
    std::string path;                    // as given: the bytes of a file name
    // Tells "not asked for" from "asked for": the texture getters index the vector below only
    // after testing this flag, since the vector is empty without a lookup.
    bool texturesLooked = false;
    std::vector<TextureFound> textures;  // per material, when looked up
    Loaded() = default;
    // Copying is deleted because the destructor destroys the model through a raw pointer: two
    // copies would destroy it twice. Sharing goes through LoadedPtr instead.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() { destroyModel(model); }
};
using LoadedPtr = std::shared_ptr<Loaded>;

// Names in game files are bytes, usually but not always UTF-8: bytes that are not UTF-8 come
// through as lone surrogates, so `name.encode("utf-8", "surrogateescape")` gives the file's bytes.
py::str text(const char* data, size_t size)
{
    // The call returns a new reference, which reinterpret_steal below takes over without adding
    // another. As an example, a lone byte 0xE9 comes out as U+DCE9 instead of raising an error.
    PyObject* value = PyUnicode_DecodeUTF8(data, Py_ssize_t(size), "surrogateescape");
    if (!value)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(value);
}
py::str text(const std::string& value) { return text(value.data(), value.size()); }
// A null pointer becomes an empty Python string, so strlen never sees it.
py::str text(const char* value) { return value ? text(value, std::strlen(value)) : text("", 0); }

// A file name as the file system's own bytes, decoded as os.fsdecode does.
py::str fileName(const std::string& path)
{
    // This uses the file system's encoding and error handler rather than the fixed UTF-8 of
    // text(), so the result can be passed back to Python's file functions and name the same file.
    PyObject* value = PyUnicode_DecodeFSDefaultAndSize(path.data(), Py_ssize_t(path.size()));
    if (!value)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(value);
}

// A read-only array over memory owned by the load, keeping the load alive.
template <class T>
py::array view(const LoadedPtr& owner, const T* data, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides)
{
    // The capsule owns a heap copy of the shared pointer. NumPy keeps the capsule as the array's
    // base, so freeing the last array over it deletes that copy and drops one share of the load.
    py::capsule base(new LoadedPtr(owner), [](void* p) { delete static_cast<LoadedPtr*>(p); });
    // pybind11 treats a null data pointer as a request for newly allocated memory and would not
    // attach the base. The static element gives an empty array a non-null address. It is a single
    // element, so null data belongs with a shape that has a zero in it.
    static const T none{};
    py::array out(py::dtype::of<T>(), std::move(shape), std::move(strides), data ? data : &none, base);
    // An array built over a foreign base that is not itself an array starts out writeable.
    // Clearing the flag makes NumPy refuse assignments that would change memory shared with every
    // other view of the load.
    py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return out;
}

// The same over memory a Python object owns (a record copied into its wrapper).
template <class T>
py::array viewOf(py::handle owner, const T* data, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides)
{
    static const T none{};
    // The array takes its own reference to the owner. The data must therefore lie in memory that
    // the owner's C++ object holds for its whole life and does not move, such as a member array or
    // a vector nobody resizes.
    py::array out(py::dtype::of<T>(), std::move(shape), std::move(strides), data ? data : &none, owner);
    py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return out;
}

// A 4 x 4 matrix stored column by column, indexed [row, column].
py::array matrixOf(py::handle owner, const float* m) { return viewOf(owner, m, {4, 4}, {4, 16}); }

// These small values are copied into tuples, so unlike the arrays they hold no reference to the
// load.
py::tuple triple(const float v[3]) { return py::make_tuple(v[0], v[1], v[2]); }
py::tuple triple(const Vec3& v) { return py::make_tuple(v.x, v.y, v.z); }
// The bytes become Python ints from 0 to 255, with no scaling to floats.
py::tuple colour(const uint8_t c[3]) { return py::make_tuple(c[0], c[1], c[2]); }
py::tuple quaternion(const float q[4]) { return py::make_tuple(q[0], q[1], q[2], q[3]); }

// Row 0 is the minimum corner and row 1 the maximum. The array is newly allocated and owns its
// numbers, so it is writeable and changing it leaves the model alone.
py::array boundsOf(const Vec3& lo, const Vec3& hi)
{
    py::array_t<float> out({2, 3});
    auto b = out.mutable_unchecked<2>();
    b(0, 0) = lo.x, b(0, 1) = lo.y, b(0, 2) = lo.z;
    b(1, 0) = hi.x, b(1, 1) = hi.y, b(1, 2) = hi.z;
    return std::move(out);
}

// A path as the file system's bytes: bytes as they are, str and os.PathLike as os.fsencode
// gives them (names that were not UTF-8 come back as the bytes they were).
std::string pathBytes(py::handle path)
{
    if (PyBytes_Check(path.ptr()))
        return py::reinterpret_borrow<py::bytes>(path);
    // PyOS_FSPath passes str and bytes through and calls __fspath__ on other objects. It sets
    // TypeError for anything else, such as an int, which the throw below hands on to Python.
    py::object name = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!name)
        throw py::error_already_set();
    // __fspath__ may itself return bytes. Those are taken as they are, because the encoder below
    // accepts only str.
    if (PyBytes_Check(name.ptr()))
        return py::reinterpret_borrow<py::bytes>(name);
    py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
    if (!bytes)
        throw py::error_already_set();
    return py::reinterpret_borrow<py::bytes>(bytes);
}

// Strings have to be recognised as paths before anything is iterated, because str and bytes are
// iterable too: without this test pathList would turn "abc" into the three folders "a", "b" and
// "c".
bool isPath(py::handle value)
{
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyObject_HasAttrString(value.ptr(), "__fspath__");
}

// One folder or a list of them.
std::vector<std::string> pathList(py::handle paths)
{
    std::vector<std::string> out;
    if (isPath(paths)) {
        out.push_back(pathBytes(paths));
        return out;
    }
    // Iterating a value that is neither a path nor iterable, None for example, raises TypeError
    // here. An empty tuple, which is load's default for texture_dirs, gives an empty list.
    for (py::handle path : paths)
        out.push_back(pathBytes(path));
    return out;
}

// An aggregate that load and load_batch fill by position, so the order of the fields is part of
// the contract: a field inserted in the middle would shift the values after it. Everything is held
// as C++ values, so threads can read it without the interpreter's lock.
struct LoadArguments {
    bool textures = false;
    bool detail = false;
    std::vector<std::string> textureDirs;
    uint32_t seed = 1;
    // load leaves this null, having one file to look up. load_batch sets it, and each info() copy
    // then points to the same index.
    std::shared_ptr<TextureFolderIndex> textureIndex;   // shared by the files of one call
    InfoOptions info() const
    {
        InfoOptions options;
        options.textures = textures;
        options.textureDirs = textureDirs;
        options.seed = seed;
        options.textureIndex = textureIndex;
        return options;
    }
};

// Runs with the lock released: nothing here touches Python.
void lookUpTextures(Loaded& loaded, const LoadArguments& arguments)
{
    // texturesLooked stays false on this path, which is what makes texture_path and texture_format
    // answer None.
    if (!arguments.textures)
        return;
    const InfoOptions options = arguments.info();
    loaded.texturesLooked = true;
    // This is no recursion: the three arguments select the overload that returns the vector of
    // results. The getters read entry i for material i, so the result has to hold one entry for
    // each material.
    loaded.textures = lookUpTextures(*loaded.model, loaded.path, options);
}

// Touches nothing of Python: runs with the lock released. nullptr with the reason.
LoadedPtr loadFileUnlocked(const std::string& path, const LoadArguments& arguments, std::string& reason)
{
    auto loaded = std::make_shared<Loaded>();
    loaded->path = path;
    // Made before the load because its address goes to the reader. When detail was not asked for,
    // get() below passes null.
    if (arguments.detail)
        loaded->detail = std::make_unique<ModelDetail>();
    BatchItem item;
    item.path = path;
    FileReport report;
    // The seed and the texture settings travel inside the options here, whereas loadBytes applies
    // the seed itself after reading.
    loaded->model = loadForReport(item, arguments.info(), report, loaded->detail.get());
    // The reader's reason is copied out of the local report before that goes away. Returning null
    // drops the only reference to this Loaded, along with any detail filled so far.
    if (!loaded->model) {
        reason = report.reason;
        return nullptr;
    }
    lookUpTextures(*loaded, arguments);
    return loaded;
}

LoadedPtr loadFile(const std::string& path, const LoadArguments& arguments)
{
    std::string reason;
    LoadedPtr loaded;
    {
        // The braces end the release before the test below, so the lock is held again when
        // LoadFailure is thrown and turned into a Python exception.
        py::gil_scoped_release unlocked;
        loaded = loadFileUnlocked(path, arguments, reason);
    }
    if (!loaded)
        throw LoadFailure{reason};
    return loaded;
}

// Loads `paths` on `jobs` threads with the lock released once for all of them: a thread
// that took the lock back for every small file would spend its time waiting for it.
py::list loadBatch(const std::vector<std::string>& paths, unsigned jobs, const LoadArguments& arguments,
                   py::handle errorType)
{
    // Both vectors get their full size before any thread starts. Each job writes only slot i of
    // each, so the jobs need no mutex, and the results keep the order of the paths whichever file
    // finishes first.
    std::vector<LoadedPtr> models(paths.size());
    std::vector<std::string> reasons(paths.size());
    {
        py::gil_scoped_release unlocked;
        // A jobs value of 0 is raised to 1. The results travel through the captured vectors, so
        // the BatchResult returned for each item is empty and the callback that receives it does
        // nothing.
        runBatch(paths.size(), std::max(1u, jobs), [&](size_t i) {
            models[i] = loadFileUnlocked(paths[i], arguments, reasons[i]);
            return BatchResult();
        }, false, [](size_t, const BatchResult&) {});
    }
    // Python objects are made from here on, after the lock has been taken back.
    py::list out;
    // A failed file becomes a LoadError instance in the list and is not raised, so one bad file
    // does not cost the caller the others. Entry i of the list belongs to path i, and the caller
    // has to test each entry for its type.
    for (size_t i = 0; i < paths.size(); ++i)
        out.append(models[i] ? py::cast(models[i]) : errorType(text(reasons[i])));
    return out;
}

LoadedPtr loadBytes(py::buffer data, const std::string& path, const LoadArguments& arguments)
{
    auto loaded = std::make_shared<Loaded>();
    loaded->path = path;
    // The buffer_info keeps the exporter's buffer held until this function returns, so the pointer
    // taken from it stays valid through the unlocked block below.
    py::buffer_info info = data.request();
    if (info.ndim > 1 && !(info.strides.back() == info.itemsize))
        throw py::value_error("the bytes must be contiguous");
    // info.size counts items, not bytes: a memoryview of 10 four-byte integers gives 10 * 4 = 40
    // bytes.
    const size_t size = size_t(info.size) * size_t(info.itemsize);
    // Only immutable bytes are read in place: a bytearray or a writable buffer could change
    // under the reader while the lock is released.
    std::vector<uint8_t> copy;
    const uint8_t* bytes = static_cast<const uint8_t*>(info.ptr);
    if (!py::isinstance<py::bytes>(data)) {
        // The copy is made while the lock is still held, so no Python thread can write to the
        // buffer halfway through it. The vector is declared outside the unlocked block and so
        // outlives the read.
        copy.assign(bytes, bytes + size);
        bytes = copy.data();
    }
    // Declared outside the unlocked block because the throw that uses it comes after the lock is
    // taken back.
    std::string reason;
    {
        py::gil_scoped_release unlocked;
        if (arguments.detail)
            loaded->detail = std::make_unique<ModelDetail>();
        LoadOptions options;
        options.skipWireframeEdges = true;
        options.detail = loaded->detail.get();
        // An oversized input never reaches the reader. The model stays null and the reason is set,
        // so it ends in the same LoadFailure as a reader's refusal.
        if (size > maxModelFileBytes)
            reason = "larger than the largest model file read";
        else
            loaded->model = loadModelFromMemory(bytes, size, path.c_str(), reason, options);
        // Colours and textures need a model, so both wait for a successful read. They run here,
        // still unlocked, because neither step touches Python.
        if (loaded->model) {
            seedMaterialColours(*loaded->model, arguments.seed);
            lookUpTextures(*loaded, arguments);
        }
    }
    if (!loaded->model)
        throw LoadFailure{reason};
    return loaded;
}

// Views into one load: a mesh, a material, the detail record and its meshes.
struct MeshRef {
    // Holding the shared pointer and an index, not a Mesh pointer alone, lets a mesh outlive the
    // Model object it was taken from in Python.
    LoadedPtr owner;
    uint32_t index;
    // The index is not checked here. Model.meshes creates these with indices below meshCount, and
    // any new place that creates one has to keep to that range.
    const Mesh& mesh() const { return owner->model->meshes[index]; }
};
// Created by Model.materials and by Mesh.material, both of which keep the index below
// materialCount. material() and the texture getters rely on that.
struct MaterialRef {
    LoadedPtr owner;
    uint32_t index;
    const Material& material() const { return owner->model->materials[index]; }
};
// detail() dereferences the pointer without a test. Model.detail returns None for a load without
// detail, so a DetailRef is made only when the record exists.
struct DetailRef {
    LoadedPtr owner;
    const ModelDetail& detail() const { return *owner->detail; }
};
// The index counts the detail record's own meshes, not the model's, and Detail.meshes keeps it
// below that vector's size.
struct MeshDetailRef {
    LoadedPtr owner;
    uint32_t index;
    const MeshDetail& mesh() const { return owner->detail->meshes[index]; }
};

// The position is the slot number used to index DetailMaterial::textures, so the order must match
// the order of the slots. If textureSlotCount grew without a new name here, the last entries would
// silently be null pointers.
const char* const slotNames[textureSlotCount] = {"diffuse", "specular", "normal", "opacity"};

// trelvik-info's record of one file: the JSON line, or "" for a walked file that is no model.
std::string reportLine(const BatchItem& item, const InfoOptions& options)
{
    FileReport report = inspectFile(item, options);
    // An empty string stands for "no record" throughout: nextLine moves on to the next file, while
    // report_line and report_lines answer None.
    return report.skipped ? std::string() : report.out;
}

// Shared by report_line, report_lines and Survey, so that all three write their records with the
// same settings.
InfoOptions reportOptions(bool full, bool skeleton, bool textures, const std::vector<std::string>& textureDirs,
                          uint32_t seed)
{
    InfoOptions options;
    options.output = InfoOutput::jsonl;
    options.full = full;
    options.skeleton = skeleton;
    options.textures = textures;
    options.textureDirs = textureDirs;
    options.seed = seed;
    // Each call makes a new index. Copies of the returned options share it through the pointer, so
    // files reported with the same options use one index between them.
    options.textureIndex = makeTextureFolderIndex();
    return options;
}

// A folder walk as trelvik-info walks, one item at a time.
struct Walk {
    // Declared before walk, so it is destroyed after it: members go in reverse order, and
    // InputWalk is given this stream by reference.
    std::istringstream noList;   // "-" is not read from here: Python callers pass their lists
    std::unique_ptr<InputWalk> walk;
    // __next__ releases the interpreter's lock, so two Python threads can be inside next() on one
    // Walk at once. This mutex makes them take items in turn.
    std::mutex lock;
    Walk(const std::vector<std::string>& arguments, const std::vector<std::string>& extensions)
    {
        WalkOptions options;
        // Each string may itself name several extensions, so the parsed lists are joined into one.
        for (const std::string& extension : extensions)
            for (const std::string& one : parseExtensionList(extension))
                options.extensions.push_back(one);
        walk = std::make_unique<InputWalk>(arguments, options, noList);
    }
    bool next(BatchItem& item)
    {
        // Callers release the interpreter's lock before they get here. A thread waiting for this
        // mutex therefore does not hold up the rest of Python.
        std::lock_guard<std::mutex> guard(lock);
        return walk->next(item);
    }
};

// The records of a walk, in its order.
struct Survey {
    // The walk is the part that changes from call to call; the options are only read once built.
    // Threads that share a Survey thus take turns for the next item but can write their reports
    // side by side.
    Walk walk;
    InfoOptions options;
    Survey(const std::vector<std::string>& arguments, const std::vector<std::string>& extensions, InfoOptions o)
        : walk(arguments, extensions), options(std::move(o))
    {
    }
};

py::object nextLine(Survey& survey)
{
    std::string line;
    bool more = true;
    {
        py::gil_scoped_release unlocked;
        BatchItem item;
        // The order of the two tests matters: line is checked first, so no further item is taken
        // once a record exists. If the walk gives a skipped file and then a model, the first pass
        // leaves line empty, the second fills it, and the third test stops with more still true.
        // Asking the walk first would take a third item and lose it.
        while (line.empty() && (more = survey.walk.next(item)))
            line = reportLine(item, survey.options);
    }
    // Reached with the lock held again. more is false only when the walk ended without another
    // record, so no line is dropped here.
    if (!more)
        throw py::stop_iteration();
    return text(line);
}

py::array rgbaArray(std::vector<uint8_t>&& pixels, uint32_t width, uint32_t height)
{
    // Moving the vector to the heap hands over its memory without copying the pixels. The capsule
    // deletes it when the last array over it is gone.
    auto* owned = new std::vector<uint8_t>(std::move(pixels));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
    // Rows are packed without padding: a 640 pixel wide image has a row stride of 640 * 4 = 2560
    // bytes. The vector must therefore hold height * width * 4 bytes. The array is left writeable,
    // because nothing else shares these pixels.
    const std::vector<py::ssize_t> shape{py::ssize_t(height), py::ssize_t(width), 4}, strides{py::ssize_t(width) * 4, 4, 1};
    return py::array(py::dtype::of<uint8_t>(), shape, strides, owned->data(), base);
}

} // namespace

PYBIND11_MODULE(_trelvik, m)
{
    m.doc() = "The Trelvik readers: game model files as NumPy arrays.";
    m.attr("__version__") = TRELVIK_VERSION;
    // Static because the translator below is a lambda without captures, as pybind11 needs a plain
    // function pointer there, and because load_batch also uses it after this function has
    // returned.
    static py::exception<LoadFailure> loadError(m, "LoadError");
    loadError.doc() = "A file could not be read soundly; the message is the reader's reason.";
    // Only LoadFailure is caught. Any other exception leaves the lambda again, and pybind11 offers
    // it to the next registered translator, so the standard conversions keep working.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const LoadFailure& failure) {
            loadError(failure.reason.c_str());
        }
    });

    // A small reference into the load, made anew at each read of Model.materials or Mesh.material.
    // Two reads give different Python objects, and no equality is defined, so compare index to
    // tell whether two meshes share a material.
    py::class_<MaterialRef>(m, "Material", "A material of a Model, shared by the meshes that use it.")
        .def_property_readonly("index", [](const MaterialRef& r) { return r.index; }, "Position in Model.materials.")
        .def_property_readonly("texture_name", [](const MaterialRef& r) { return text(r.material().textureName); },
                               "The texture name as the file stores it.")
        .def_property_readonly("shader_name", [](const MaterialRef& r) { return text(r.material().shaderName); },
                               "The shader name as the file stores it.")
        .def_property_readonly("lit_color", [](const MaterialRef& r) { return colour(r.material().litColor); },
                               "The (r, g, b) the viewer lights the material with (seeded colours).")
        .def_property_readonly("unlit_color", [](const MaterialRef& r) { return colour(r.material().unlitColor); },
                               "The (r, g, b) the viewer draws it with unlit.")
        .def_property_readonly(
            "texture_path",
            [](const MaterialRef& r) -> py::object {
                // The flag is tested first because the vector is empty when no lookup ran, and
                // indexing it would read past its end.
                if (!r.owner->texturesLooked || r.owner->textures[r.index].path.empty())
                    return py::none();
                // A path goes through fileName, not text, so that Python can open the file under
                // the name it gets.
                return fileName(r.owner->textures[r.index].path);
            },
            "The texture file found for it (load with textures=True), or None.")
        .def_property_readonly(
            "texture_format",
            [](const MaterialRef& r) -> py::object {
                // Tested apart from the path: a file can be found and still have no format, in
                // which case texture_path is set and this is None.
                if (!r.owner->texturesLooked || r.owner->textures[r.index].format.empty())
                    return py::none();
                return text(r.owner->textures[r.index].format);
            },
            "What the texture file holds (\"BC1\", \"PNG\", ...), or None when none was found or it is unreadable.")
        .def("__repr__", [](const MaterialRef& r) {
            // The !r conversions quote the names and write lone surrogates as escapes, so the
            // result can be printed even when a name is not UTF-8.
            return py::str("<trelvik.Material {} texture={!r} shader={!r}>")
                .format(r.index, text(r.material().textureName), text(r.material().shaderName));
        });

    py::class_<MeshRef>(m, "Mesh", "One mesh of a Model: its arrays are views of the loaded memory.")
        .def_property_readonly(
            "positions",
            [](const MeshRef& r) {
                const Mesh& mesh = r.mesh();
                // The row stride is a whole MeshVertex, so each row steps over the texture
                // coordinates that lie between one position and the next. The columns rely on x, y
                // and z being adjacent floats. The address of the first vertex is taken only when
                // there are vertices.
                return view(r.owner, mesh.vertices ? &mesh.vertices[0].x : nullptr,
                            {py::ssize_t(mesh.vertexCount), 3}, {sizeof(MeshVertex), sizeof(float)});
            },
            "Vertex positions, float32 (n, 3), read-only.")
        .def_property_readonly(
            "uv",
            [](const MeshRef& r) {
                const Mesh& mesh = r.mesh();
                // The same memory as positions, entered at the first u. Column 1 is the float
                // right after it, so v must directly follow u in MeshVertex.
                return view(r.owner, mesh.vertices ? &mesh.vertices[0].u : nullptr,
                            {py::ssize_t(mesh.vertexCount), 2}, {sizeof(MeshVertex), sizeof(float)});
            },
            "Texture coordinates, float32 (n, 2), row 0 of the image at v = 0.")
        .def_property_readonly(
            "vertices",
            [](const MeshRef& r) {
                const Mesh& mesh = r.mesh();
                // Five columns in one array hold only while x, y, z, u and v lie in that order
                // with no gap. A field added between them in MeshVertex would show up here as a
                // wrong column.
                return view(r.owner, mesh.vertices ? &mesh.vertices[0].x : nullptr,
                            {py::ssize_t(mesh.vertexCount), 5}, {sizeof(MeshVertex), sizeof(float)});
            },
            "Positions and texture coordinates as stored, float32 (n, 5): x, y, z, u, v.")
        .def_property_readonly(
            "normals",
            [](const MeshRef& r) {
                const Mesh& mesh = r.mesh();
                // Normals lie in an array of their own, so the row stride is a Vec3. Row i belongs
                // to vertex i of positions.
                return view(r.owner, mesh.normals ? &mesh.normals[0].x : nullptr, {py::ssize_t(mesh.vertexCount), 3},
                            {sizeof(Vec3), sizeof(float)});
            },
            "Vertex normals, float32 (n, 3).")
        .def_property_readonly(
            "triangles",
            [](const MeshRef& r) {
                const Mesh& mesh = r.mesh();
                // The division drops an incomplete triangle at the end: 7 indices give 2 rows. A
                // row is three 16-bit indices, 6 bytes, so triangle 5 starts at byte 30.
                return view(r.owner, mesh.indices, {py::ssize_t(mesh.indexCount / 3), 3},
                            {3 * sizeof(uint16_t), sizeof(uint16_t)});
            },
            "Vertex indices, uint16 (m, 3), wound clockwise as the viewer draws fronts.")
        .def_property_readonly("material_index", [](const MeshRef& r) { return r.mesh().materialIndex; },
                               "Index into Model.materials (-1: none).")
        .def_property_readonly(
            "material",
            [](const MeshRef& r) -> py::object {
                const int32_t index = r.mesh().materialIndex;
                // Negative values are sorted out before the cast to unsigned. An index past the
                // last material also gives None, though material_index still reports the number as
                // stored.
                if (index < 0 || uint32_t(index) >= r.owner->model->materialCount)
                    return py::none();
                // The new reference shares the load, so the material stays usable after the mesh
                // and the model objects are gone.
                return py::cast(MaterialRef{r.owner, uint32_t(index)});
            },
            "The mesh's Material, or None.")
        .def_property_readonly("bounds", [](const MeshRef& r) { return boundsOf(r.mesh().boxMin, r.mesh().boxMax); },
                               "The box, float32 (2, 3): the minimum corner, then the maximum.")
        .def_property_readonly("center", [](const MeshRef& r) { return triple(r.mesh().center); })
        .def_property_readonly("radius", [](const MeshRef& r) { return r.mesh().radius; })
        .def_property_readonly("vertex_count", [](const MeshRef& r) { return r.mesh().vertexCount; })
        .def_property_readonly("triangle_count", [](const MeshRef& r) { return r.mesh().indexCount / 3; })
        .def("__repr__", [](const MeshRef& r) {
            return py::str("<trelvik.Mesh {}: {} vertices, {} triangles>")
                .format(r.index, r.mesh().vertexCount, r.mesh().indexCount / 3);
        });

    // Detail.materials returns its vector by value, so every read builds a new list of independent
    // copies that do not keep the load alive.
    py::class_<DetailMaterial>(m, "DetailMaterial", "A material as the file describes it (a copy).")
        .def_property_readonly("name", [](const DetailMaterial& d) { return text(d.name); })
        .def_readonly("model_material", &DetailMaterial::modelMaterial, "The Model material it became (-1: unused).")
        .def_property_readonly("shader", [](const DetailMaterial& d) { return text(d.shader); },
                               "The engine's shader name where the file has one, else \"\".")
        .def_property_readonly("compiler_shader", [](const DetailMaterial& d) { return text(d.compilerShader); },
                               "The level compiler's shader name where the file has one, else \"\".")
        .def_property_readonly("game_material", [](const DetailMaterial& d) { return text(d.gameMaterial); },
                               "The game material name where the file has one, else \"\".")
        .def_readonly("has_colors", &DetailMaterial::hasColors, "False when the file gives no colours.")
        .def_property_readonly("diffuse", [](const DetailMaterial& d) { return triple(d.diffuse); })
        .def_property_readonly("specular", [](const DetailMaterial& d) { return triple(d.specular); })
        .def_property_readonly("ambient", [](const DetailMaterial& d) { return triple(d.ambient); })
        .def_property_readonly("emissive", [](const DetailMaterial& d) { return triple(d.emissive); })
        .def_readonly("opacity", &DetailMaterial::opacity)
        .def_readonly("shininess", &DetailMaterial::shininess)
        .def_readonly("two_sided", &DetailMaterial::twoSided)
        .def_readonly("alpha_cutout", &DetailMaterial::alphaCutout)
        .def_property_readonly(
            "textures",
            [](const DetailMaterial& d) {
                // Empty slots are left out and get no empty string: a material with names in slots
                // 0 and 2 gives a dict with just 'diffuse' and 'normal'.
                py::dict slots;
                for (uint32_t s = 0; s < textureSlotCount; ++s)
                    if (!d.textures[s].empty())
                        slots[slotNames[s]] = text(d.textures[s]);
                return slots;
            },
            "The texture slots the file fills: {'diffuse', 'specular', 'normal', 'opacity'} -> name.");

    // The matrix getter takes the Python object itself, because the array needs it as its owner.
    // With strides of 4 and 16 bytes, element [row, column] lies at float row + 4 * column: [0, 3]
    // is float 12 and [3, 1] is float 7.
    py::class_<DetailNode>(m, "DetailNode", "A node of the file's scene hierarchy (a copy).")
        .def_property_readonly("name", [](const DetailNode& d) { return text(d.name); })
        .def_readonly("parent", &DetailNode::parent, "Index into Detail.nodes, -1 for a root.")
        .def_property_readonly("matrix", [](py::object self) { return matrixOf(self, self.cast<DetailNode&>().matrix); },
                               "float32 (4, 4), indexed [row, column], model space.");

    // Names go through text() and not def_readonly, since pybind11's own string conversion raises
    // an error on bytes that are not UTF-8.
    py::class_<Bone>(m, "Bone", "A bone of the skeleton, in parent order (a copy).")
        .def_property_readonly("name", [](const Bone& b) { return text(b.name); })
        .def_readonly("parent", &Bone::parent)
        .def_property_readonly("rest_position", [](const Bone& b) { return triple(b.restPosition); })
        .def_property_readonly("rest_rotation", [](const Bone& b) { return quaternion(b.restRotation); },
                               "Quaternion (x, y, z, w) relative to the parent.")
        .def_readonly("length", &Bone::length)
        .def_property_readonly("game_material", [](const Bone& b) { return text(b.gameMaterial); },
                               "The bone's game material where the file has one, else \"\".")
        .def_readonly("mass", &Bone::mass)
        .def_readonly("part", &Bone::part, "Index into Detail.bone_parts, -1 when in none.");

    // The four arrays are views into one vector of BoneKey, each entered at a different field, so
    // row i of each belongs to the same key. They use the Python BoneTrack as their base, which
    // keeps the keys in place while an array is in use.
    py::class_<BoneTrack>(m, "BoneTrack", "The keys of one bone in a motion.")
        .def_readonly("bone", &BoneTrack::bone)
        .def_property_readonly("frames", [](py::object self) {
            // The cast must give a reference to the wrapped object. A copy would be gone when the
            // lambda returns, and the array would point into freed memory.
            const auto& keys = self.cast<BoneTrack&>().keys;
            // Element 0 is touched only when there are keys; a track without keys gives an array
            // of length 0. The stride of a whole BoneKey steps from one frame number to the next.
            return viewOf(self, keys.empty() ? nullptr : &keys[0].frame, {py::ssize_t(keys.size())}, {sizeof(BoneKey)});
        })
        .def_property_readonly("translations", [](py::object self) {
            const auto& keys = self.cast<BoneTrack&>().keys;
            // Three adjacent floats starting at translation.x are one row, so Vec3's layout
            // matters here as it does for the mesh positions.
            return viewOf(self, keys.empty() ? nullptr : &keys[0].translation.x, {py::ssize_t(keys.size()), 3},
                          {sizeof(BoneKey), sizeof(float)});
        })
        .def_property_readonly("rotations", [](py::object self) {
            const auto& keys = self.cast<BoneTrack&>().keys;
            return viewOf(self, keys.empty() ? nullptr : &keys[0].rotation[0], {py::ssize_t(keys.size()), 4},
                          {sizeof(BoneKey), sizeof(float)});
        })
        .def_property_readonly("scales", [](py::object self) {
            const auto& keys = self.cast<BoneTrack&>().keys;
            return viewOf(self, keys.empty() ? nullptr : &keys[0].scale.x, {py::ssize_t(keys.size()), 3},
                          {sizeof(BoneKey), sizeof(float)});
        });

    // A Motion is copied out of the load, but tracks is not copied again: def_readonly hands out
    // BoneTracks that refer to this object's memory and keep it alive. An array of keys thus holds
    // its BoneTrack, which holds its Motion, and the load can already be gone.
    py::class_<Motion>(m, "Motion", "One motion of the skeleton (a copy).")
        .def_property_readonly("name", [](const Motion& d) { return text(d.name); })
        .def_readonly("frame_start", &Motion::frameStart)
        .def_readonly("frame_end", &Motion::frameEnd)
        .def_readonly("fps", &Motion::fps)
        .def_readonly("flags", &Motion::flags)
        .def_readonly("bone_part", &Motion::bonePart, "Index into Detail.bone_parts it plays on, -1 for the whole body.")
        .def_readonly("speed", &Motion::speed)
        .def_readonly("accrue", &Motion::accrue, "Blend-in rate.")
        .def_readonly("falloff", &Motion::falloff, "Blend-out rate.")
        .def_readonly("power", &Motion::power)
        .def_readonly("tracks", &Motion::tracks);

    // A reference into the load, unlike the copied detail records, so its arrays share the load's
    // memory and keep the whole load alive.
    py::class_<MeshDetailRef>(m, "MeshDetail", "What one Model mesh holds beyond the Mesh.")
        .def_property_readonly(
            "face_materials",
            [](const MeshDetailRef& r) {
                const auto& v = r.mesh().faceMaterials;
                // The length is the vector's own, not the mesh's triangle count: an empty vector
                // gives an array of length 0, which callers should test before indexing by
                // triangle.
                return view(r.owner, v.data(), {py::ssize_t(v.size())}, {sizeof(int32_t)});
            },
            "int32 per triangle: index into Detail.materials; empty when the mesh's material covers all.")
        .def_property_readonly(
            "smoothing_groups",
            [](const MeshDetailRef& r) {
                const auto& v = r.mesh().smoothingGroups;
                return view(r.owner, v.data(), {py::ssize_t(v.size())}, {sizeof(uint32_t)});
            },
            "uint32 smoothing-group bits per triangle; empty when the file has none.")
        .def_property_readonly("material", [](const MeshDetailRef& r) { return r.mesh().material; },
                               "The file's material for the whole mesh (index into Detail.materials), -1: none beyond the Mesh's.")
        .def_property_readonly(
            "smoothing",
            [](const MeshDetailRef& r) {
                // Any value without a case of its own falls to "none", so a new smoothing mode
                // needs a case here before Python can see it.
                switch (r.mesh().smoothing) {
                case smoothingSharedBit: return "shared-bit";
                case smoothingEqualValue: return "equal-value";
                case smoothingHardEdges: return "hard-edges";
                default: return "none";
                }
            },
            "How smoothing_groups are read: \"none\", \"shared-bit\" (smoothed where two values share a bit), "
            "\"equal-value\" (where they are equal; 0xFFFFFFFF flat) or \"hard-edges\" (bits 0-2 mark the "
            "triangle's hard edges from corner e to e + 1, bit 3 a back side).")
        .def_property_readonly(
            "corner_normals",
            [](const MeshDetailRef& r) {
                const auto& v = r.mesh().cornerNormals;
                // The vector holds three normals for each triangle, one after another, and the
                // strides step by triangle, corner and component. Twelve normals give the shape
                // (4, 3, 3), and [1, 2] is entry 1 * 3 + 2 = 5.
                return view(r.owner, v.empty() ? nullptr : &v[0].x, {py::ssize_t(v.size() / 3), 3, 3},
                            {3 * sizeof(Vec3), sizeof(Vec3), sizeof(float)});
            },
            "float32 (m, 3, 3): the file's own normal at each corner of each triangle, where it stores them so; empty otherwise.")
        .def_property_readonly("stored_normals", [](const MeshDetailRef& r) { return r.mesh().storedNormals; },
                               "True when the normals are the file's own.")
        .def_property_readonly(
            "matrix",
            [](const MeshDetailRef& r) { return view(r.owner, r.mesh().matrix, {4, 4}, {4, 16}); },
            "The mesh's placement, float32 (4, 4), indexed [row, column].")
        .def_property_readonly("node", [](const MeshDetailRef& r) { return r.mesh().node; })
        .def_property_readonly(
            "bone_indices",
            [](const MeshDetailRef& r) {
                const auto& w = r.mesh().weights;
                // Bones and weights lie together in each VertexWeights, so this array and
                // bone_weights step by the same record: column k of one matches column k of the
                // other for the same vertex.
                return view(r.owner, w.empty() ? nullptr : w[0].bones, {py::ssize_t(w.size()), 4},
                            {sizeof(VertexWeights), sizeof(uint16_t)});
            },
            "uint16 (n, 4): up to four bones a vertex; empty for rigid meshes.")
        .def_property_readonly(
            "bone_weights",
            [](const MeshDetailRef& r) {
                const auto& w = r.mesh().weights;
                return view(r.owner, w.empty() ? nullptr : w[0].weights, {py::ssize_t(w.size()), 4},
                            {sizeof(VertexWeights), sizeof(float)});
            },
            "float32 (n, 4): the weights of bone_indices, summing to 1.");

    // materials, nodes, bones and motions are copied on each read, with every key of every motion
    // included. Code that loops over them should read the list once and keep it, not write
    // detail.motions[i] inside the loop.
    py::class_<DetailRef>(m, "Detail", "What the file holds beyond the Model (load with detail=True).")
        .def_property_readonly("materials", [](const DetailRef& r) { return r.detail().materials; })
        .def_property_readonly("meshes",
                               [](const DetailRef& r) {
                                   // The meshes are handed out as references, each with a share of
                                   // the load, so building this list copies no arrays.
                                   std::vector<MeshDetailRef> meshes;
                                   for (uint32_t i = 0; i < r.detail().meshes.size(); ++i)
                                       meshes.push_back({r.owner, i});
                                   return meshes;
                               },
                               "Empty, or one per Model mesh.")
        .def_property_readonly("nodes", [](const DetailRef& r) { return r.detail().nodes; })
        .def_property_readonly("bones", [](const DetailRef& r) { return r.detail().bones; })
        .def_property_readonly("motions", [](const DetailRef& r) { return r.detail().motions; })
        .def_property_readonly("bone_parts", [](const DetailRef& r) {
            // Built by hand because the automatic conversion of a list of strings is strict UTF-8
            // and would raise an error on other bytes.
            py::list parts;
            for (const std::string& part : r.detail().boneParts)
                parts.append(text(part));
            return parts;
        }, "The named bone groups motions play on.")
        .def_property_readonly("notes", [](const DetailRef& r) {
            py::list notes;
            for (const std::string& note : r.detail().notes)
                notes.append(text(note));
            return notes;
        });

    // The holder is the same shared pointer type that the views use. That is why getters can take
    // a LoadedPtr and pass it on, and why load_batch can cast its results without copying a model.
    py::class_<Loaded, LoadedPtr>(m, "Model", "A loaded model file: meshes, materials and, when asked, the detail record.")
        .def_property_readonly("format", [](const Loaded& l) { return formatShortName(l.model->formatTag); },
                               "The short name: ogf44, ogf4, object, 4a, orion, ds2md, dds, 3ds or none.")
        .def_property_readonly("format_tag", [](const Loaded& l) { return l.model->formatTag; })
        .def_property_readonly("path", [](const Loaded& l) { return fileName(l.path); }, "The path it was loaded from.")
        .def_property_readonly("meshes",
                               [](const LoadedPtr& l) {
                                   std::vector<MeshRef> meshes;
                                   for (uint32_t i = 0; i < l->model->meshCount; ++i)
                                       meshes.push_back({l, i});
                                   return meshes;
                               })
        .def_property_readonly("materials",
                               [](const LoadedPtr& l) {
                                   std::vector<MaterialRef> materials;
                                   for (uint32_t i = 0; i < l->model->materialCount; ++i)
                                       materials.push_back({l, i});
                                   return materials;
                               })
        .def_property_readonly(
            "detail",
            [](const LoadedPtr& l) -> py::object {
                // Without this test the reference made below would dereference a null detail on
                // first use.
                if (!l->detail)
                    return py::none();
                return py::cast(DetailRef{l});
            },
            "The Detail record, or None when loaded without detail=True.")
        .def_property_readonly("center", [](const Loaded& l) { return triple(l.model->center); })
        .def_property_readonly(
            "bounds",
            [](const Loaded& l) {
                Vec3 lo{0, 0, 0}, hi{0, 0, 0};
                bool any = false;
                for (uint32_t i = 0; i < l.model->meshCount; ++i) {
                    const Mesh& mesh = l.model->meshes[i];
                    // An empty mesh is passed over so that its box, which surrounds nothing,
                    // cannot widen the result.
                    if (mesh.vertexCount == 0)
                        continue;
                    // The first mesh with vertices replaces the starting zeros instead of being
                    // merged with them. Boxes spanning 5 to 8 and 10 to 12 on x give 5 to 12;
                    // merged with the zeros they would give 0 to 12.
                    if (!any) {
                        lo = mesh.boxMin, hi = mesh.boxMax, any = true;
                        continue;
                    }
                    lo = {std::min(lo.x, mesh.boxMin.x), std::min(lo.y, mesh.boxMin.y), std::min(lo.z, mesh.boxMin.z)};
                    hi = {std::max(hi.x, mesh.boxMax.x), std::max(hi.y, mesh.boxMax.y), std::max(hi.z, mesh.boxMax.z)};
                }
                return boundsOf(lo, hi);
            },
            "The box around every mesh with vertices, float32 (2, 3); zeros when there is none.")
        .def_property_readonly("vertex_count", [](const Loaded& l) { return l.model->vertexTotal; })
        .def_property_readonly("triangle_count", [](const Loaded& l) { return l.model->indexTotal / 3; })
        .def("__repr__", [](const Loaded& l) {
            // The path goes through fileName and !r, so a name that does not decode is shown with
            // escapes.
            return py::str("<trelvik.Model {} {!r}: {} meshes, {} materials, {} triangles>")
                .format(formatShortName(l.model->formatTag), fileName(l.path), l.model->meshCount,
                        l.model->materialCount, l.model->indexTotal / 3);
        });

    m.def(
        "load",
        [](py::object source, bool textures, bool detail, py::object path, py::object textureDirs, uint32_t seed) {
            // The texture index is not given and stays null. The folders are converted first, so a
            // bad texture_dirs raises its error before the source is looked at.
            const LoadArguments arguments{textures, detail, pathList(textureDirs), seed};
            // The type alone decides: bytes are taken as contents here and never as a path,
            // although pathBytes would accept them. A path held as bytes has to be decoded with
            // os.fsdecode first.
            const bool contents = PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr()) ||
                                  PyMemoryView_Check(source.ptr());
            if (contents)
                return loadBytes(py::reinterpret_borrow<py::buffer>(source), path.is_none() ? std::string() : pathBytes(path), arguments);
            if (!path.is_none())
                throw py::type_error("path= is only for contents given as bytes");
            // Everything that is not contents is tried as a path, so an unsupported type ends in
            // the TypeError raised by pathBytes.
            return loadFile(pathBytes(source), arguments);
        },
        py::arg("source"), py::arg("textures") = false, py::arg("detail") = false, py::kw_only(),
        py::arg("path") = py::none(), py::arg("texture_dirs") = py::tuple(), py::arg("seed") = 1,
        R"(Reads one model file and returns its Model.

``source`` is a path (str or os.PathLike) or the file's contents (bytes, bytearray or
memoryview). With contents, ``path`` is what the file was called: a 4A model's companion
mesh files are looked up from it, and the DDS quad's texture name is made from it.

``textures=True`` looks up every material's texture as the viewer does (the model's folder,
the ``textures`` folders above it, TRELVIK_TEXTURE_PATH, then ``texture_dirs``) and fills
Material.texture_path and texture_format. ``detail=True`` fills Model.detail with what the
file holds beyond the Model. Material colours are those trelvik-info gives with
``--seed seed``.

Raises LoadError with the reader's reason when the file cannot be read soundly. The
interpreter's lock is released while the file loads.)");

    // Unlike in load, a bytes entry is a path here. All paths are converted before any file is
    // opened, so an entry of a wrong type raises at once, while a file that cannot be read becomes
    // an entry in the result.
    m.def(
        "load_batch",
        [](py::object paths, unsigned jobs, bool textures, bool detail, py::object textureDirs, uint32_t seed) {
            std::vector<std::string> names;
            for (py::handle path : paths)
                names.push_back(pathBytes(path));
            return loadBatch(names, jobs,
                             LoadArguments{textures, detail, pathList(textureDirs), seed, makeTextureFolderIndex()},
                             loadError);
        },
        py::arg("paths"), py::arg("jobs"), py::arg("textures"), py::arg("detail"), py::arg("texture_dirs"),
        py::arg("seed"));

    m.def(
        "report_line",
        [](const py::bytes& path, bool walked, const py::bytes& error, bool full, bool skeleton, bool textures,
           const std::vector<std::string>& textureDirs, uint32_t seed) -> py::object {
            BatchItem item;
            item.path = path;
            item.fromWalk = walked;
            item.error = error;
            // The texture index made here lasts for this one call. For many files report_lines is
            // the better choice, since its whole batch shares one.
            const InfoOptions options = reportOptions(full, skeleton, textures, textureDirs, seed);
            std::string line;
            {
                py::gil_scoped_release unlocked;
                line = reportLine(item, options);
            }
            // An empty line means that the item was skipped, which becomes None so that the caller
            // can tell it from a record.
            if (line.empty())
                return py::none();
            return text(line);
        },
        py::arg("path"), py::arg("walked"), py::arg("error"), py::arg("full"), py::arg("skeleton"), py::arg("textures"),
        py::arg("texture_dirs"), py::arg("seed"));

    m.def(
        "report_lines",
        [](const std::vector<std::tuple<py::bytes, bool, py::bytes>>& items, bool full, bool skeleton, bool textures,
           const std::vector<std::string>& textureDirs, uint32_t seed) {
            // The tuples are copied into C++ items while the lock is held, because the loop below
            // may not touch Python objects.
            std::vector<BatchItem> batch(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                batch[i].path = std::get<0>(items[i]);
                batch[i].fromWalk = std::get<1>(items[i]);
                batch[i].error = std::get<2>(items[i]);
            }
            const InfoOptions options = reportOptions(full, skeleton, textures, textureDirs, seed);
            std::vector<std::string> lines(batch.size());
            {
                // Once for the whole share: a worker whose event loop holds the lock between
                // files would otherwise make every small file wait for it.
                py::gil_scoped_release unlocked;
                // The files are read one after another on the calling thread; parallel work is up
                // to the caller.
                for (size_t i = 0; i < batch.size(); ++i)
                    lines[i] = reportLine(batch[i], options);
            }
            // One entry for each item in the same order, with None for a skipped one, so result i
            // always belongs to items[i].
            py::list out;
            for (const std::string& line : lines)
                out.append(line.empty() ? py::object(py::none()) : py::object(text(line)));
            return out;
        },
        py::arg("items"), py::arg("full"), py::arg("skeleton"), py::arg("textures"), py::arg("texture_dirs"), py::arg("seed"));

    // __iter__ returns a reference, and pybind11 finds the Python object already registered for
    // that address, so the iterator is the object itself and no copy is tried. A Walk could not be
    // copied, because it holds a mutex.
    py::class_<Walk>(m, "Walk")
        .def(py::init<const std::vector<std::string>&, const std::vector<std::string>&>())
        .def("__iter__", [](Walk& w) -> Walk& { return w; })
        .def("__next__", [](Walk& w) {
            BatchItem item;
            bool more;
            {
                py::gil_scoped_release unlocked;
                // Only the step of the walk runs unlocked. The tuple below is built after the lock
                // is back, in the order that report_lines expects for its items: path, walked
                // flag, error.
                more = w.next(item);
            }
            if (!more)
                throw py::stop_iteration();
            return py::make_tuple(py::bytes(item.path), item.fromWalk, py::bytes(item.error));
        });

    py::class_<Survey>(m, "Survey")
        .def(py::init([](const std::vector<std::string>& arguments, const std::vector<std::string>& extensions, bool full,
                         bool skeleton, bool textures, const std::vector<std::string>& textureDirs, uint32_t seed) {
            // pybind11 takes ownership of the returned pointer. A Survey has to be made on the
            // heap here, because the mutex in its walk means it can be neither copied nor moved.
            return new Survey(arguments, extensions, reportOptions(full, skeleton, textures, textureDirs, seed));
        }))
        .def("__iter__", [](Survey& s) -> Survey& { return s; })
        .def("__next__", &nextLine);

    m.def(
        "is_model_header",
        [](const py::bytes& head) {
            // The bytes are copied into a string that keeps its length, so zero bytes inside the
            // header are passed on too.
            const std::string bytes = head;
            return isModelHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        },
        "True when these first bytes of a file select a reader.");

    m.def(
        "decode_texture",
        [](py::object source, bool isBytes) {
            std::vector<uint8_t> pixels;
            uint32_t width = 0, height = 0;
            std::string reason;
            std::string path;
            std::vector<uint8_t> data;
            // The caller says which kind it passes, since the type cannot tell: a path arrives as
            // bytes as well.
            if (isBytes) {
                py::buffer_info info = source.cast<py::buffer>().request();
                const auto* bytes = static_cast<const uint8_t*>(info.ptr);
                // The contents are copied while the lock is held, so the decoder reads memory that
                // no Python thread can change.
                data.assign(bytes, bytes + size_t(info.size) * size_t(info.itemsize));
            } else {
                path = source.cast<py::bytes>();
            }
            bool ok;
            {
                py::gil_scoped_release unlocked;
                Texture texture;
                // The steps are chained with &&: when reading fails, decoding is not tried, and
                // reason keeps the message of the step that failed. The undecoded texture is local
                // to this block and is released with it; only pixels and the size are carried out.
                ok = (isBytes ? readTexture(data.data(), data.size(), texture, reason)
                              : loadTexture(path, texture, reason)) &&
                     decodeTopLevel(texture, pixels, width, height, reason);
            }
            if (!ok)
                throw LoadFailure{reason};
            // The move passes the pixel memory on to the array, so a large image is not copied
            // once more.
            return rgbaArray(std::move(pixels), width, height);
        },
        py::arg("source"), py::arg("is_bytes"));
}
