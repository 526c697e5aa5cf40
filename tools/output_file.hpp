// A file that appears at its path only once it is complete: written to a
// temporary file beside it and renamed over the path on commit.
#ifndef TRENDSPLIT_TOOLS_OUTPUT_FILE_HPP
#define TRENDSPLIT_TOOLS_OUTPUT_FILE_HPP

#include <fstream>
#include <string>

class OutputFile {
public:
    // Creates the temporary file; throws std::runtime_error if it cannot.
    explicit OutputFile(std::string path);
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }

    // Flushes, closes and renames the temporary file to the path; throws
    // std::runtime_error on any failure, leaving no file behind.
    void commit();

private:
    std::string path_;
    std::string temporary_path_;
    std::ofstream stream_;
    bool committed_ = false;
};

#endif
