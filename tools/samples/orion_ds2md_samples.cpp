// One orion msh (a crate) and one older-layout ds2md file with two records (a crate and a
// post), the second found through its "note" past unknown data.
#include "tools/samples/orion_ds2md_files.h"
#include "tools/samples/samples.h"

namespace {

std::vector<uint8_t> orionCrate()
{
    return orionFile(boxMesh(0, 50, 0, 50, 50, 50, false), {"crate", "textures\\props\\crate.dds", "crate_bump.dds"});
}

std::vector<uint8_t> ds2mdProps()
{
    Ds2mdRecord crate{"models\\prop", "textures\\props\\crate.dds", boxMesh(0, 50, 0, 50, 50, 50, true),
                      {0x02, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40}};
    Ds2mdRecord post{"models\\prop", "textures\\props\\post.dds", boxMesh(150, 100, 0, 10, 100, 10, true), {}};
    return ds2mdFile("0.5", {crate, post});
}

SampleRegistration orionSample("crate.msh", orionCrate);
SampleRegistration ds2mdSample("props.ds2md", ds2mdProps);

} // namespace
