// Arbitrary bytes from a terminal, decoded key after key as the key wait reads them: each
// decoding settles within the bytes given and the longest sequence, takes at least one byte,
// gives a press a code that is a signed byte, and decoding never stalls.
#include "check.h"
#include "key_decoder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the terminal: its erase character and whether it speaks UTF-8.
    terminal_traits traits = {data[0] & 0x80 ? -1 : data[0] & 0x7f, (data[0] & 1) != 0};
    const std::uint8_t *bytes = data + 1;
    std::size_t left = size - 1;
    while (left > 0) {
        key_decoding key = {key_kind::incomplete, 0, 0};
        std::size_t count = 0;
        while (key.kind == key_kind::incomplete) {
            check(count < KEY_SEQUENCE_MAX, "a key is whole within the longest sequence");
            bool more_may_come = count < left;
            if (more_may_come)
                ++count;
            key = decode_key(bytes, count, more_may_come, traits);
            check(key.kind != key_kind::incomplete || more_may_come, "a key is settled once no byte can follow");
        }
        check(key.length >= 1 && key.length <= count, "a key takes at least one byte and no more than given");
        check(key.code >= -128 && key.code <= 127, "a code is a signed byte");
        check(key.kind == key_kind::press || key.code == 0, "only a press has a code");
        bytes += key.length;
        left -= key.length;
    }
    return 0;
}
