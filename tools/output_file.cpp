#include "output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    std::vector<char> name(path_.begin(), path_.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    temporary_path_ = name.data();
    stream_.open(temporary_path_, std::ios::binary | std::ios::trunc);
    if (!stream_) {
        std::remove(temporary_path_.c_str());
        throw std::runtime_error("cannot write " + path_);
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        stream_.close();
        std::remove(temporary_path_.c_str());
    }
}

void OutputFile::commit() {
    stream_.close();
    if (stream_.fail()) {
        throw std::runtime_error("cannot write " + path_);
    }
    if (std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}
