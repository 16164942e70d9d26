/*
 * Turns the low six bits of a number into a Base64 character, so 64 wraps round to 'A'.
 */
#include "vlib/base64.h"

char VELMEncodingBase64Char(int value)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return kAlphabet[value & 0x3F];
}
