/* Converts a MIDI file with libzorp: convert_song IN OUT SEED CONVERTERS */
#include <stdio.h>
#include <stdlib.h>
#include <zorp/zorp.h>

/* Plug-ins that read the C library's time() get the conversion's seed too. */
time_t time(time_t* out) { return zorp_plugin_time(out); }

int main(int argc, char** argv)
{
    if (argc != 5) return fprintf(stderr, "usage: %s IN OUT SEED CONVERTERS\n", argv[0]), 2;
    zorp_request* request = zorp_request_new();
    zorp_request_add_converter(request, argv[4]);
    zorp_request_set_seed(request, (uint32_t)strtoul(argv[3], NULL, 10));
    zorp_result* result = zorp_convert_file(argv[1], request);
    size_t size = 0;
    const uint8_t* bytes = zorp_result_bytes(result, &size);
    FILE* out = zorp_result_error(result) ? NULL : fopen(argv[2], "wb");
    int ok = out && fwrite(bytes, 1, size, out) == size;
    if (out && fclose(out) != 0) ok = 0;
    if (!ok) fprintf(stderr, "%s\n", zorp_result_error(result) ? zorp_result_message(result) : "cannot write");
    zorp_result_free(result);
    zorp_request_free(request);
    return ok ? 0 : 1;
}
