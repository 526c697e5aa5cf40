/* The contract of trendsplit.dll, checked the way a Windows host meets it:
 * LoadLibrary, GetProcAddress by name and by ordinal, the version record, and
 * calls through the found address.  dll_host [PATH-TO-DLL] */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "trendsplit.h"

typedef int32_t(TRENDSPLIT_CALL *trendsplit_function)(const double *, uint32_t, double, double *,
                                                       int32_t);

static int passed, failed;
static trendsplit_function split;

#define CHECK(condition, ...)                              \
    do {                                                   \
        if (condition) {                                   \
            ++passed;                                      \
        } else {                                           \
            ++failed;                                      \
            printf("FAIL line %d: ", __LINE__);            \
            printf(__VA_ARGS__);                           \
            printf("\n");                                  \
        }                                                  \
    } while (0)

enum { MAX_N = 300 };

static int same_bits(const double *a, const double *b, uint32_t n) {
    return memcmp(a, b, n * sizeof(double)) == 0;
}

/* A drifting series with a few bumps, exact in binary64. */
static void fill(double *y, uint32_t n) {
    for (uint32_t t = 0; t < n; ++t) {
        y[t] = 2700.0 + 12.5 * t + (double)((t * 7919u) % 61u) - 30.0;
    }
}

static void check_version_record(const char *path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static unsigned char record[8192];
    CHECK(size > 0 && size <= sizeof record, "version record size %lu", (unsigned long)size);
    if (size == 0 || size > sizeof record || !GetFileVersionInfoA(path, 0, size, record)) {
        CHECK(0, "GetFileVersionInfo failed");
        return;
    }
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    CHECK(VerQueryValueA(record, "\\", (void **)&fixed, &length) && fixed != NULL, "no fixed info");
    if (fixed != NULL) {
        const DWORD major_minor = (TRENDSPLIT_DLL_VERSION_MAJOR << 16) | TRENDSPLIT_DLL_VERSION_MINOR;
        const DWORD patch = (DWORD)TRENDSPLIT_DLL_VERSION_PATCH << 16;
        CHECK(fixed->dwFileVersionMS == major_minor && fixed->dwFileVersionLS == patch,
              "file version %lx.%lx", (unsigned long)fixed->dwFileVersionMS,
              (unsigned long)fixed->dwFileVersionLS);
        CHECK(fixed->dwProductVersionMS == major_minor && fixed->dwProductVersionLS == patch,
              "product version %lx.%lx", (unsigned long)fixed->dwProductVersionMS,
              (unsigned long)fixed->dwProductVersionLS);
    }
    static const char *const names[][2] = {
        {"FileVersion", TRENDSPLIT_DLL_VERSION_STRING ".0"}, {"ProductVersion", TRENDSPLIT_DLL_VERSION_STRING ".0"},
        {"OriginalFilename", "trendsplit.dll"}, {"ProductName", "trendsplit"},
        {"FileDescription", NULL},           {"LegalCopyright", NULL},
    };
    for (size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
        char query[128];
        char *value = NULL;
        snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", names[k][0]);
        const BOOL found = VerQueryValueA(record, query, (void **)&value, &length);
        CHECK(found && value != NULL && length > 1, "missing %s", names[k][0]);
        if (found && value != NULL && names[k][1] != NULL) {
            CHECK(strcmp(value, names[k][1]) == 0, "%s is '%s'", names[k][0], value);
        }
    }
}

static void check_short_series(void) {
    double y[8], out[8];
    fill(y, 8);
    for (uint32_t n = 0; n < TRENDSPLIT_MIN_COUNT; ++n) {
        CHECK(split(NULL, n, 1600.0, NULL, 1) == TRENDSPLIT_TOO_SHORT, "n = %u with NULL", n);
        for (int i = 0; i < 8; ++i) {
            out[i] = -7.25;
        }
        CHECK(split(y, n, 1600.0, out, 0) == TRENDSPLIT_TOO_SHORT, "n = %u", n);
        int untouched = 1;
        for (int i = 0; i < 8; ++i) {
            untouched &= out[i] == -7.25;
        }
        CHECK(untouched, "output written for n = %u", n);
    }
}

static void check_flags_and_placement(void) {
    static double y[MAX_N], trend[MAX_N], cycle[MAX_N], out[MAX_N], work[MAX_N];
    const uint32_t n = 203;
    fill(y, n);
    CHECK(split(y, n, 1600.0, trend, 1) == TRENDSPLIT_OK, "trend");
    CHECK(split(y, n, 1600.0, cycle, 0) == TRENDSPLIT_OK, "cycle");
    int cycle_is_difference = 1;
    for (uint32_t i = 0; i < n; ++i) {
        const double difference = y[i] - trend[i];
        cycle_is_difference &= memcmp(&cycle[i], &difference, sizeof difference) == 0;
    }
    CHECK(cycle_is_difference, "cycle is not series - trend");

    const int32_t trend_flags[] = {2, -1, INT_MIN, INT_MAX};
    for (size_t k = 0; k < sizeof trend_flags / sizeof trend_flags[0]; ++k) {
        CHECK(split(y, n, 1600.0, out, trend_flags[k]) == TRENDSPLIT_OK && same_bits(out, trend, n),
              "flag %ld does not give the trend", (long)trend_flags[k]);
    }

    memcpy(work, y, sizeof work);
    CHECK(split(work, n, 1600.0, work, 1) == TRENDSPLIT_OK && same_bits(work, trend, n),
          "in-place trend");
    memcpy(work, y, sizeof work);
    CHECK(split(work, n, 1600.0, work, 0) == TRENDSPLIT_OK && same_bits(work, cycle, n),
          "in-place cycle");

    CHECK(split(y, n, 0.0, out, 1) == TRENDSPLIT_OK && same_bits(out, y, n), "zero weight trend");
    CHECK(split(y, n, 0.0, out, 0) == TRENDSPLIT_OK && out[0] == 0.0 && out[n - 1] == 0.0,
          "zero weight cycle");
    const double nan = trend[0] * 0.0 / 0.0;
    CHECK(split(y, n, nan, out, 1) == TRENDSPLIT_OK && out[0] != out[0] && out[n - 1] != out[n - 1],
          "NaN weight");
}

static void check_zero_pivots(void) {
    static double y[MAX_N], out[MAX_N], work[MAX_N];
    fill(y, MAX_N);
    for (uint32_t n = 6; n <= MAX_N; ++n) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = -7.25;
        }
        CHECK(split(y, n, 1.0e16, out, 1) == TRENDSPLIT_ZERO_PIVOT && same_bits(out, y, n),
              "1e16 at n = %u", n);
        CHECK(split(y, n, 1.0e15, out, 1) == TRENDSPLIT_OK, "1e15 at n = %u", n);
    }
    CHECK(split(y, 40, -1.0, out, 0) == TRENDSPLIT_ZERO_PIVOT && same_bits(out, y, 40), "lambda -1");
    memcpy(work, y, sizeof work);
    CHECK(split(work, 40, -1.0, work, 0) == TRENDSPLIT_ZERO_PIVOT && same_bits(work, y, 40),
          "lambda -1 in place");
}

#ifndef _WIN64
/* The __stdcall contract at the machine level, which a mismatched declaration
 * on either side would break without any compiler noticing: the callee pops
 * its 24 bytes of arguments and keeps ebx, esi, edi and ebp, whatever the
 * alignment of the stack it is called on. probe_stdcall(fn, args, shift)
 * lowers the stack pointer by shift bytes, pushes the six argument words,
 * loads the callee-saved registers with known words, calls fn and records the
 * stack pointer and those registers after the call; it returns fn's result. */
uint32_t probe_esp_before, probe_esp_after, probe_saved_esp, probe_callee;
uint32_t probe_kept[4];
int32_t probe_stdcall(FARPROC fn, const uint32_t *args, uint32_t shift);
__asm__(".text\n"
        ".globl _probe_stdcall\n"
        "_probe_stdcall:\n"
        "  pushl %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  movl %esp, _probe_saved_esp\n"
        "  movl 20(%esp), %eax\n"
        "  movl %eax, _probe_callee\n"
        "  movl 24(%esp), %ecx\n"
        "  subl 28(%esp), %esp\n"
        "  pushl 20(%ecx)\n"
        "  pushl 16(%ecx)\n"
        "  pushl 12(%ecx)\n"
        "  pushl 8(%ecx)\n"
        "  pushl 4(%ecx)\n"
        "  pushl 0(%ecx)\n"
        "  movl %esp, _probe_esp_before\n"
        "  movl $0x0B0B0B0B, %ebx\n"
        "  movl $0x05050505, %esi\n"
        "  movl $0x0D0D0D0D, %edi\n"
        "  movl $0x0E0E0E0E, %ebp\n"
        "  call *_probe_callee\n"
        "  movl %esp, _probe_esp_after\n"
        "  movl %ebx, _probe_kept\n"
        "  movl %esi, _probe_kept+4\n"
        "  movl %edi, _probe_kept+8\n"
        "  movl %ebp, _probe_kept+12\n"
        "  movl _probe_saved_esp, %esp\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");

static void check_calling_convention(FARPROC fn) {
    static double y[40], out[40], expected[40];
    fill(y, 40);
    CHECK(split(y, 40, 1600.0, expected, 1) == TRENDSPLIT_OK, "reference call");
    double lambda = 1600.0;
    uint32_t lambda_words[2];
    memcpy(lambda_words, &lambda, sizeof lambda);
    const uint32_t args[6] = {(uint32_t)(uintptr_t)y, 40u, lambda_words[0], lambda_words[1],
                              (uint32_t)(uintptr_t)out, 1u};
    static const uint32_t kept[4] = {0x0B0B0B0Bu, 0x05050505u, 0x0D0D0D0Du, 0x0E0E0E0Eu};
    for (uint32_t shift = 0; shift < 16; shift += 4) {
        memset(out, 0, sizeof out);
        const int32_t status = probe_stdcall(fn, args, shift);
        CHECK(status == TRENDSPLIT_OK && same_bits(out, expected, 40), "result at stack shift %u", shift);
        CHECK(probe_esp_after - probe_esp_before == 24, "callee popped %ld bytes, not 24 (shift %u)",
              (long)(probe_esp_after - probe_esp_before), shift);
        CHECK(memcmp(probe_kept, kept, sizeof kept) == 0,
              "callee-saved registers changed (shift %u): ebx %08lx esi %08lx edi %08lx ebp %08lx", shift,
              (unsigned long)probe_kept[0], (unsigned long)probe_kept[1], (unsigned long)probe_kept[2],
              (unsigned long)probe_kept[3]);
    }
}
#endif

/* In a 32-bit process three arrays of these counts cannot exist. */
static void check_impossible_sizes(void) {
#ifndef _WIN64
    const uint32_t counts[] = {0x20000000u, 0x20000001u, 0xFFFFFFFFu};
    for (size_t k = 0; k < sizeof counts / sizeof counts[0]; ++k) {
        CHECK(split(NULL, counts[k], 1600.0, NULL, 1) == TRENDSPLIT_NO_MEMORY, "count %lx",
              (unsigned long)counts[k]);
    }
#endif
}

static DWORD WINAPI call_from_thread(LPVOID result) {
    double y[12], out[12];
    fill(y, 12);
    *(int32_t *)result = split(y, 12, 1600.0, out, 1);
    return 0;
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "trendsplit.dll";
    HMODULE module = LoadLibraryA(path);
    CHECK(module != NULL, "LoadLibrary(%s) failed with %lu", path, (unsigned long)GetLastError());
    if (module == NULL) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    FARPROC by_name = GetProcAddress(module, "trendsplit");
    FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    CHECK(by_name != NULL, "no export named trendsplit");
    CHECK(by_name == by_ordinal, "ordinal 1 is not trendsplit");
    CHECK(GetProcAddress(module, "trendsplit@24") == NULL, "decorated alias exported");
    CHECK(GetProcAddress(module, "_trendsplit@24") == NULL, "decorated alias exported");
    CHECK(GetProcAddress(module, MAKEINTRESOURCEA(2)) == NULL, "a second ordinal exists");
    if (by_name == NULL) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    split = (trendsplit_function)(void (*)(void))by_name;
#ifndef _WIN64
    /* First, so that a mismatched convention is named before it upsets other calls. */
    check_calling_convention(by_name);
#endif

    check_version_record(path);
    check_short_series();
    check_flags_and_placement();
    check_zero_pivots();
    check_impossible_sizes();

    /* A thread attaches and detaches while the library is loaded. */
    int32_t thread_status = -1;
    HANDLE thread = CreateThread(NULL, 0, call_from_thread, &thread_status, 0, NULL);
    CHECK(thread != NULL, "CreateThread failed");
    if (thread != NULL) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CHECK(thread_status == TRENDSPLIT_OK, "call from a thread gave %ld", (long)thread_status);
    }

    CHECK(FreeLibrary(module), "FreeLibrary failed");
    CHECK(LoadLibraryA(path) != NULL, "reload failed");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
