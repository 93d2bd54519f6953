#!/usr/bin/env bash
# The timed kernels' machine code does the work the figures are named for: the CPU loop is
# scalar integer code, the FPU walk separately rounded scalar double operations (no fused
# multiply-add, nothing packed), and the cache walk eight real 32-bit loads per 32-byte line.
# A compiler option or a dropped volatile changes this without changing any result.
set -euo pipefail
build="$1"
code() { objdump -d --no-show-raw-insn "$build/bench/libbench.a" | awk -v f="<$1>:" '$2 == f {on = 1; next} on && /^$/ {on = 0} on'; }
mnemonics() { awk -F'\t' '{split($2, m, " "); print m[1]}'; }
fail() { echo "$1"; exit 1; }

cpu=$(code _ZN7kinetra9CpuKernelEv)
[ -n "$cpu" ] || fail "CpuKernel not found"
! grep -qE '%[xyz]mm' <<<"$cpu" || fail "CpuKernel uses vector registers: $(grep -E '%[xyz]mm' <<<"$cpu" | head -3)"
grep -qE '\bj(ne|nz|b|l|le|a|g)\b' <<<"$cpu" || fail "CpuKernel has no loop"

fpu=$(code _ZN7kinetra9FpuKernelEv)
[ -n "$fpu" ] || fail "FpuKernel not found"
ops=$(mnemonics <<<"$fpu")
! grep -qE '^v?f(n)?m(add|sub)' <<<"$ops" || fail "FpuKernel contracts to fused multiply-add"
! grep -qE '^v?(add|sub|mul|div)p[sd]$' <<<"$ops" || fail "FpuKernel uses packed arithmetic"
! grep -qE '%[yz]mm' <<<"$fpu" || fail "FpuKernel uses 256- or 512-bit registers"
for op in mulsd addsd subsd; do
    grep -qx "$op" <<<"$ops" || fail "FpuKernel has no $op"
done

cache=$(code _ZN7kinetra11CacheKernelEPKv)
[ -n "$cache" ] || fail "CacheKernel not found"
loads=$(grep -cE '\bmov[l]?\s+-?(0x[0-9a-f]+)?\(%r[a-z0-9]+\),%e[a-z0-9]+' <<<"$cache" || true)
[ "$loads" = 8 ] || fail "CacheKernel makes $loads 32-bit loads per line, not 8"
! grep -qE '%[xyz]mm|\bmov[q]?\s+-?(0x[0-9a-f]+)?\(%r[a-z0-9]+\),%r' <<<"$cache" || fail "CacheKernel makes wider loads"
echo "kernels: scalar CPU loop, scalar FPU without FMA, 8 32-bit loads a cache line"
