// Reading model files from disk: what is refused before a byte is read, and files that change
// while they are read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <future>
#include <thread>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "loaders/loaders.h"
#include "tests/support/scratch_folder.h"

namespace {

void writeFile(const std::string& path, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < size; ++i)
        std::fputc(int(i * 31 % 251), f);
    std::fclose(f);
}

// Both entry points, so the driver's and the companions' reads are held to the same rules.
struct ReadResult {
    bool ok;
    std::string reason;
    std::vector<uint8_t> bytes;
};

ReadResult readBuffer(const std::string& path)
{
    FileBuffer buffer;
    ReadResult r;
    r.ok = readFileBuffer(path, buffer, r.reason);
    r.bytes.assign(buffer.bytes, buffer.bytes + buffer.size);
    return r;
}

ReadResult readVector(const std::string& path)
{
    ReadResult r;
    r.ok = readWholeFile(path, r.bytes, r.reason);
    return r;
}

using Reader = ReadResult (*)(const std::string&);
const Reader readers[] = {readBuffer, readVector};

} // namespace

TEST(ModelFiles, RegularFilesOfEverySizeReadWhole)
{
    ScratchFolder dir("file-test");
    // Small ones on the ordinary heap, the big one on huge-page-aligned memory.
    for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(9) << 20}) {
        const std::string path = dir.path + "/model.bin";
        writeFile(path, size);
        for (Reader read : readers) {
            const ReadResult r = read(path);
            ASSERT_TRUE(r.ok) << r.reason;
            ASSERT_EQ(r.bytes.size(), size);
            for (size_t i = 0; i < size; i += 4093)
                ASSERT_EQ(r.bytes[i], uint8_t(i * 31 % 251)) << "byte " << i;
        }
    }
}

// One buffer kept for file after file (as the texture upload keeps it): each read gives that
// file's bytes and size, whether the buffer grows, is reused larger, or the read fails.
TEST(ModelFiles, AKeptBufferHoldsEachFileInTurn)
{
    ScratchFolder dir("file-test");
    FileBuffer buffer;
    std::string reason;
    for (size_t size : {size_t(4096), size_t(9) << 20, size_t(100), size_t(0), size_t(5000)}) {
        const std::string path = dir.path + "/texture.dds";
        writeFile(path, size);
        ASSERT_TRUE(readFileBuffer(path, buffer, reason)) << reason;
        ASSERT_EQ(buffer.size, size);
        for (size_t i = 0; i < size; i += 997)
            ASSERT_EQ(buffer.bytes[i], uint8_t(i * 31 % 251)) << "byte " << i << " of " << size;
    }
    EXPECT_FALSE(readFileBuffer(dir.path + "/missing.dds", buffer, reason));
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.bytes, nullptr);
}

TEST(ModelFiles, AFifoFailsAtOnceAndFoldersAndMissingFilesFail)
{
    ScratchFolder dir("file-test");
    const std::string fifo = dir.path + "/model.ogf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (Reader read : readers) {
        // Without a writer, a blocking open of a FIFO waits for ever; it must fail at once.
        std::future<ReadResult> result = std::async(std::launch::async, read, fifo);
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            result.wait();
            close(unblock);
            FAIL() << "reading a FIFO blocked";
        }
        const ReadResult r = result.get();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find("not a regular file"), std::string::npos) << r.reason;

        const ReadResult folder = read(dir.path);
        EXPECT_FALSE(folder.ok);
        EXPECT_NE(folder.reason.find("not a regular file"), std::string::npos) << folder.reason;

        const ReadResult missing = read(dir.path + "/none.ogf");
        EXPECT_FALSE(missing.ok);
        EXPECT_NE(missing.reason.find("No such file"), std::string::npos) << missing.reason;
    }
}

TEST(ModelFiles, TooLargeAndChangingFilesFailWithAReason)
{
    ScratchFolder dir("file-test");
    // Sparse, so nothing is written; refused from its size alone.
    const std::string large = dir.path + "/large.bin";
    const int fd = open(large.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(maxModelFileBytes) + 1), 0);
    close(fd);
    for (Reader read : readers) {
        const ReadResult r = read(large);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find("larger than"), std::string::npos) << r.reason;
        // A file whose size says 0 and which then yields bytes is one being written.
        const ReadResult growing = read("/proc/self/status");
        EXPECT_FALSE(growing.ok);
        EXPECT_NE(growing.reason.find("grew while it was read"), std::string::npos) << growing.reason;
    }
}

TEST(ModelFiles, AFileCutWhileReadFailsCleanly)
{
    // A writer cuts and refills the file while it is read over and over: every read either
    // gets a whole file of one of the two sizes or fails with a reason, and none raises a
    // signal (a mapping of the file would get SIGBUS on the cut).
    ScratchFolder dir("file-test");
    const std::string path = dir.path + "/model.bin";
    writeFile(path, size_t(12) << 20);
    std::atomic<bool> stop{false};
    // A writer that cannot cut the file would leave every read whole: the test would pass
    // without the race it is about.
    std::atomic<bool> cutFailed{false};
    std::thread cutter([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            cutFailed = true;
            return;
        }
        std::vector<uint8_t> page(4096, 7);
        while (!stop) {
            if (ftruncate(fd, 4096) != 0 || pwrite(fd, page.data(), page.size(), 0) != ssize_t(page.size()) ||
                ftruncate(fd, off_t(12) << 20) != 0) {
                cutFailed = true;
                break;
            }
        }
        close(fd);
    });
    for (int i = 0; i < 40; ++i) {
        for (Reader read : readers) {
            const ReadResult r = read(path);
            if (!r.ok) {
                EXPECT_FALSE(r.reason.empty());
            } else {
                EXPECT_TRUE(r.bytes.size() == 4096 || r.bytes.size() == (size_t(12) << 20)) << r.bytes.size();
            }
        }
    }
    stop = true;
    cutter.join();
    EXPECT_FALSE(cutFailed) << "the writer could not cut the file";
}

TEST(ModelFiles, ALoadFromDiskWithoutEdgesIsTheSameModel)
{
    const std::string path = std::string(TRELVIK_SAMPLES_DIR) + "/hut.ogf";
    std::string reason;
    Model* drawn = loadModel(path.c_str(), reason);
    ASSERT_NE(drawn, nullptr) << reason;
    LoadOptions inspect;
    inspect.skipWireframeEdges = true;
    Model* inspected = loadModel(path.c_str(), reason, inspect);
    ASSERT_NE(inspected, nullptr) << reason;
    ASSERT_EQ(inspected->meshCount, drawn->meshCount);
    EXPECT_EQ(inspected->indexTotal, drawn->indexTotal);
    for (uint32_t m = 0; m < drawn->meshCount; ++m) {
        const Mesh& a = drawn->meshes[m];
        const Mesh& b = inspected->meshes[m];
        EXPECT_EQ(edgeSegmentCount(a), a.indexCount);
        EXPECT_EQ(b.edgeIndexCount, 0u);
        EXPECT_EQ(b.edgeIndices, nullptr);
        ASSERT_EQ(a.vertexCount, b.vertexCount);
        EXPECT_EQ(std::memcmp(a.vertices, b.vertices, a.vertexCount * sizeof(MeshVertex)), 0);
        EXPECT_EQ(std::memcmp(a.normals, b.normals, a.vertexCount * sizeof(Vec3)), 0);
    }
    destroyModel(drawn);
    destroyModel(inspected);
}
