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
# The memory test's reads: per width eight loads of that width a step, each into an
# accumulator of its own; its chase: a chain of loads, each one's address the one before's.
for kernel in 512:zmm 256:ymm 128:xmm; do
    bits=${kernel%%:*} reg=${kernel##*:}
    read=$(code "_ZN7kinetra12_GLOBAL__N_17Read${bits}EPKvmm")
    [ -n "$read" ] || fail "the ${bits}-bit read kernel not found"
    adds=$(grep -cE "\bv?paddq\s+-?(0x[0-9a-f]+)?\(%r[a-z0-9]+\),%${reg}[0-9]+" <<<"$read" || true)
    [ "$adds" = 8 ] || fail "the ${bits}-bit read kernel adds $adds loads of its width a step, not 8"
    accumulators=$(grep -oE "\bv?paddq\s+-?(0x[0-9a-f]+)?\(%r[a-z0-9]+\),(%${reg}[0-9]+,)?%${reg}[0-9]+$" <<<"$read" | grep -oE "%${reg}[0-9]+$" | sort -u | wc -l)
    [ "$accumulators" = 8 ] || fail "the ${bits}-bit read kernel has $accumulators accumulators, not 8"
done
chase=$(code _ZN7kinetra11ChaseKernelEPKvm)
[ -n "$chase" ] || fail "ChaseKernel not found"
grep -qE 'mov\s+\(%r[a-z0-9]+\),%r[a-z0-9]+' <<<"$chase" || fail "ChaseKernel loads no pointer"
chain=$(awk '/mov +\(%r[a-z0-9]+\),%r[a-z0-9]+/ { split($NF, r, ","); from = r[1]; gsub(/[()]/, "", from); if (from == last) n++; else n = 1; last = r[2]; if (n > best) best = n } END { print best + 0 }' <<<"$chase")
[ "$chain" -ge 8 ] || fail "ChaseKernel's loads are not one chain of 8 (longest $chain)"
echo "kernels: scalar CPU loop, scalar FPU without FMA, 8 32-bit loads a cache line, 8 accumulators of the widest loads, a chain of dependent loads"
