#!/usr/bin/env python3
"""Makes the key material of the scrambled file format, once.

Prints the C++ block that resources/scram.cpp holds: a 512-bit RSA key (two
256-bit primes) in Chinese-remainder form with its public half, the 6-byte
header marker and the 32-byte body key. The material is a parameter of the
file format and is compiled into every copy of the program, so it protects
nothing; running this again makes every scrambled file unreadable.
Needs only Python 3's standard library.
"""
import secrets

E = 65537


def is_probable_prime(n, rounds=64):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        a = secrets.randbelow(n - 3) + 2
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def prime256():
    while True:
        # Top two bits set, so the product of two has exactly 512 bits.
        c = secrets.randbits(256) | (3 << 254) | 1
        if (c - 1) % E != 0 and is_probable_prime(c):
            return c


def c_bytes(value, length):
    b = value.to_bytes(length, "little")
    rows = []
    for i in range(0, length, 16):
        rows.append("    " + ", ".join("0x%02x" % x for x in b[i:i + 16]) + ",")
    return "\n".join(rows)


def main():
    while True:
        p, q = prime256(), prime256()
        if p != q and (p * q).bit_length() == 512:
            break
    if p < q:
        p, q = q, p
    n = p * q
    d = pow(E, -1, (p - 1) * (q - 1))
    # The public half is declared in scram.h; the rest stays inside scram.cpp.
    parts = [
        ("", "scram_modulus", n, 64),
        ("static ", "scram_prime_p", p, 32),
        ("static ", "scram_prime_q", q, 32),
        ("static ", "scram_exponent_dp", d % (p - 1), 32),
        ("static ", "scram_exponent_dq", d % (q - 1), 32),
        ("static ", "scram_coefficient_qinv", pow(q, -1, p), 32),
    ]
    for linkage, name, value, length in parts:
        print("%sconst uint8_t %s[%d] = {\n%s\n};" % (linkage, name, length, c_bytes(value, length)))
    print("const uint32_t scram_public_exponent = %d;" % E)
    print("const uint8_t scram_header_marker[6] = {\n%s\n};" % c_bytes(secrets.randbits(48), 6))
    print("static const uint8_t scram_format_key[32] = {\n%s\n};" % c_bytes(secrets.randbits(256), 32))


if __name__ == "__main__":
    main()
