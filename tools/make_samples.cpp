// trelvik-make-samples DIR: writes every registered sample file into DIR.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tools/samples/samples.h"

std::vector<SampleFile>& sampleRegistry()
{
    static std::vector<SampleFile> files;
    return files;
}

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "samples";
    for (const SampleFile& sample : sampleRegistry()) {
        const std::vector<uint8_t> bytes = sample.make();
        const std::string path = dir + "/" + sample.name;
        // Some samples sit in folders of their own (a model beside its companion meshes).
        for (size_t slash = path.find('/', dir.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "trelvik-make-samples: cannot write %s\n", path.c_str());
            if (f) std::fclose(f);
            return 1;
        }
        std::fclose(f);
        std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    }
    return 0;
}
