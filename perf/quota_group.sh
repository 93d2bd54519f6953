# Sourced by the perf scripts: a cgroup with a CPU quota, under this shell's own cgroup, on
# cgroup v1's cpu controller or on v2.
# quota_group NAME CPUS PERIOD_US: makes the cgroup NAME with a quota of CPUS over PERIOD_US
# and sets `group` to its folder; fails, making nothing, where none can be made (needs root).
quota_group() {
    local name=$1 cpus=$2 period=$3 quota v1 v2
    quota="$(python3 -c "print(int($cpus * $period))")"
    v1="$(sed -n 's/^[0-9]*:[^:]*cpu,[^:]*:\(.*\)$/\1/p;s/^[0-9]*:cpu:\(.*\)$/\1/p' /proc/self/cgroup | head -1)"
    v2="$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)"
    if [ -d /sys/fs/cgroup/cpu ] && mkdir "/sys/fs/cgroup/cpu${v1%/}/$name" 2> /dev/null; then
        group="/sys/fs/cgroup/cpu${v1%/}/$name"
        echo "$period" > "$group/cpu.cfs_period_us"
        echo "$quota" > "$group/cpu.cfs_quota_us"
    elif mkdir "/sys/fs/cgroup${v2%/}/$name" 2> /dev/null; then
        group="/sys/fs/cgroup${v2%/}/$name"
        echo "$quota $period" > "$group/cpu.max"
    else
        return 1
    fi
}
