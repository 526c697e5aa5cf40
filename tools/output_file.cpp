#include "output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "input_error.hpp"
#include "parallel_for.hpp"

namespace {

// The temporary files that exist now, for the signal handler: fixed storage,
// since a handler may not allocate.
constexpr int kSlots = 4;
char temporary_names[kSlots][PATH_MAX];
std::atomic<bool> slot_used[kSlots];

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

extern "C" void remove_temporaries_and_end(int signal_number) {
    for (int k = 0; k < kSlots; ++k) {
        if (slot_used[k].load()) {
            unlink(temporary_names[k]);
        }
    }
    // The handler was reset to the default on entry: this ends the process
    // with the status that the signal gives.
    raise(signal_number);
}

void install_handlers_once() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (const int signal_number : kCleanedSignals) {
            struct sigaction previous {};
            // A signal that the caller of the tool ignores stays ignored.
            if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
                sigaction(signal_number, &action, nullptr);
            }
        }
        return true;
    }();
    (void)installed;
}

// Blocks the cleaned signals while a temporary file is created and recorded.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal_number : kCleanedSignals) {
            sigaddset(&set, signal_number);
        }
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

std::string system_reason(int error) { return std::strerror(error); }

// The path with every symbolic link along the last component followed, even
// to a target that does not exist yet.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), PATH_MAX);
        if (length < 0) {
            return path;
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (next.front() != '/' && slash != std::string::npos) {
            next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    throw std::runtime_error("cannot create " + path + ": " + system_reason(ELOOP));
}

}  // namespace

OutputFile::DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool OutputFile::DescriptorBuffer::write_out() {
    const char* next = pbase();
    while (next < pptr()) {
        const ssize_t written = ::write(descriptor_, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            return false;
        }
        next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

OutputFile::DescriptorBuffer::int_type OutputFile::DescriptorBuffer::overflow(int_type c) {
    if (!write_out()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int OutputFile::DescriptorBuffer::sync() { return write_out() ? 0 : -1; }

OutputFile::OutputFile(const std::string& path) : path_(path) {
    install_handlers_once();
    if (path == "-") {
        descriptor_ = STDOUT_FILENO;
    } else {
        destination_ = follow_links(path);
        struct stat status {};
        const bool exists = stat(destination_.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) {
            throw InputError(path + ": is a directory; give a file name");
        }
        if (exists && !S_ISREG(status.st_mode)) {
            // A device, FIFO or socket: written as it is.
            descriptor_ = open(destination_.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor_ < 0) {
                throw std::runtime_error("cannot open " + path + ": " + system_reason(errno));
            }
        } else {
            std::random_device random;
            const SignalsBlocked blocked;
            for (int attempt = 0; descriptor_ < 0 && attempt < 100; ++attempt) {
                static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
                std::string name = destination_ + ".tmp-";
                for (int k = 0; k < 6; ++k) {
                    name += letters[random() % (sizeof letters - 1)];
                }
                // Mode 0666 less the process's umask, as for any new file.
                descriptor_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (descriptor_ < 0 && errno != EEXIST) {
                    throw std::runtime_error("cannot create " + path + ": " + system_reason(errno));
                }
                if (descriptor_ >= 0) {
                    temporary_ = name;
                }
            }
            if (descriptor_ < 0) {
                throw std::runtime_error("cannot create " + path + ": no free temporary name beside it");
            }
            if (exists) {
                fchmod(descriptor_, status.st_mode & 07777);
            }
            for (int k = 0; k < kSlots && slot_ < 0; ++k) {
                if (!slot_used[k].load() && temporary_.size() < PATH_MAX) {
                    std::memcpy(temporary_names[k], temporary_.c_str(), temporary_.size() + 1);
                    slot_used[k].store(true);
                    slot_ = k;
                }
            }
        }
    }
    buffer_ = std::make_unique<DescriptorBuffer>(descriptor_);
    stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() {
    if (descriptor_ > STDERR_FILENO) {
        close(descriptor_);
    }
    if (!temporary_.empty() && !committed_) {
        unlink(temporary_.c_str());
    }
    if (slot_ >= 0) {
        slot_used[slot_].store(false);
    }
}

void OutputFile::write_failed(int error) const {
    throw std::runtime_error("cannot write " + (path_ == "-" ? std::string("standard output") : path_) + ": " +
                             system_reason(error));
}

void OutputFile::write_blocks(const std::vector<std::string_view>& blocks) {
    const std::size_t count = blocks.size();
    if (!stream_.flush() || buffer_->error() != 0) {
        write_failed(buffer_->error() != 0 ? buffer_->error() : EIO);
    }
    const auto write_all = [&](std::string_view block, off_t offset) {
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t written = offset < 0 ? ::write(descriptor_, block.data() + done, block.size() - done)
                                               : ::pwrite(descriptor_, block.data() + done, block.size() - done,
                                                          offset + static_cast<off_t>(done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                write_failed(written < 0 ? errno : EIO);
            }
            done += static_cast<std::size_t>(written);
        }
    };
    const off_t start = temporary_.empty() ? -1 : lseek(descriptor_, 0, SEEK_CUR);
    if (start < 0) {
        for (std::size_t k = 0; k < count; ++k) {
            write_all(blocks[k], -1);
        }
        return;
    }
    // Copying into the page cache is most of the cost of writing a large
    // file: the blocks are copied side by side.
    std::vector<off_t> offsets(count + 1, start);
    for (std::size_t k = 0; k < count; ++k) {
        offsets[k + 1] = offsets[k] + static_cast<off_t>(blocks[k].size());
    }
    parallel_for(count, [&](std::size_t k) { write_all(blocks[k], offsets[k]); });
    if (lseek(descriptor_, offsets[count], SEEK_SET) < 0) {
        write_failed(errno);
    }
}

void OutputFile::finish() {
    if (!stream_.flush() || buffer_->error() != 0) {
        write_failed(buffer_->error() != 0 ? buffer_->error() : EIO);
    }
    if (descriptor_ > STDERR_FILENO) {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (close(descriptor) != 0) {
            throw std::runtime_error("cannot write " + path_ + ": " + system_reason(errno));
        }
    }
}

void OutputFile::commit() {
    if (temporary_.empty()) {
        return;
    }
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        throw std::runtime_error("cannot create " + path_ + ": " + system_reason(errno));
    }
    committed_ = true;
}

bool OutputFile::same_destination(const std::string& first, const std::string& second) {
    if (first == "-" || second == "-") {
        return first == second;
    }
    const std::string a = follow_links(first), b = follow_links(second);
    struct stat status_a {}, status_b {};
    if (stat(a.c_str(), &status_a) == 0 && stat(b.c_str(), &status_b) == 0) {
        return status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
    }
    // Neither exists yet (or one does not): the same name in the same folder.
    char folder_a[PATH_MAX], folder_b[PATH_MAX];
    const auto split = [](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::make_pair(std::string("."), path)
                                          : std::make_pair(path.substr(0, slash + 1), path.substr(slash + 1));
    };
    const auto [dir_a, name_a] = split(a);
    const auto [dir_b, name_b] = split(b);
    return name_a == name_b && realpath(dir_a.c_str(), folder_a) != nullptr &&
           realpath(dir_b.c_str(), folder_b) != nullptr && std::strcmp(folder_a, folder_b) == 0;
}
