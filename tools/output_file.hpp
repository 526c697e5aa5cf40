// Where the tool's results go. A regular file appears only once it is
// complete: it is written to a temporary file beside it and renamed over it,
// keeping an existing file's permission bits, and through a symbolic link the
// link's target is replaced, not the link. A device or FIFO, and "-" for
// standard output, is written directly. On SIGINT, SIGTERM, SIGHUP, SIGPIPE
// and SIGXFSZ the temporary files are removed before the signal ends the
// process as it usually does.
#ifndef TRENDSPLIT_TOOLS_OUTPUT_FILE_HPP
#define TRENDSPLIT_TOOLS_OUTPUT_FILE_HPP

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

class OutputFile {
public:
    // Opens the destination, or creates the temporary file beside it. Throws
    // InputError when `path` is a directory, std::runtime_error (with the
    // system's reason) when the file cannot be created.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }

    // Writes `blocks` one after the other after what the stream holds: into
    // a regular file each at its own place, on all processors, else in
    // order. Throws std::runtime_error with the system's reason on failure.
    void write_blocks(const std::vector<std::string_view>& blocks);

    // Writes out what is buffered; throws std::runtime_error with the
    // system's reason (no space left, file too large, ...) on failure.
    void finish();
    // Renames a finished temporary file over the destination; nothing to do
    // for a direct one. Throws std::runtime_error on failure.
    void commit();
    bool direct() const { return temporary_.empty(); }

    // Whether two paths given for output name the same file.
    static bool same_destination(const std::string& first, const std::string& second);

private:
    class DescriptorBuffer : public std::streambuf {
    public:
        explicit DescriptorBuffer(int descriptor);
        int error() const { return error_; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool write_out();
        int descriptor_;
        int error_ = 0;
        std::vector<char> buffer_;
    };

    [[noreturn]] void write_failed(int error) const;

    std::string path_;         // as given, for messages
    std::string destination_;  // with symbolic links followed
    std::string temporary_;    // empty when written directly
    int descriptor_ = -1;
    int slot_ = -1;            // in the list of temporaries removed on a signal
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::ostream stream_{nullptr};
    bool committed_ = false;
};

#endif
