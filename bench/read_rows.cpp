// The C++ side of lumiva.read's speed goal: fills one float64 block with every ray of a
// ray set from the reader (readRows, as the Python module does) and prints the seconds
// taken, the block sized from the header's count.
//   read_rows FILE

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "raysets/ray_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_rows FILE\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        lumiva::RayReader reader(argv[1]);
        const std::size_t rays = reader.info().statedCount.value_or(0);
        const std::size_t fields = reader.info().wavelengthPerRay ? 8 : 7;
        const std::unique_ptr<double[]> block(new double[(rays + 1) * fields]);
        const std::size_t read = lumiva::readRows(reader, block.get(), rays + 1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%zu %.6f\n", read, seconds);
        return read == rays ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "read_rows: %s\n", error.what());
        return 1;
    }
}
