#!/usr/bin/env bash
# make-dsa-key.sh PREFIX: a DSA key pair (p 1024 bits, q 160 bits) as
# PREFIX-private.pem (owner-only) and PREFIX-public.pem.
set -euo pipefail
prefix=$1
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 \
  -pkeyopt dsa_paramgen_q_bits:160 -out "$tmp" 2>/dev/null
( umask 077; openssl genpkey -paramfile "$tmp" -out "$prefix-private.pem" )
openssl pkey -in "$prefix-private.pem" -pubout -out "$prefix-public.pem"
