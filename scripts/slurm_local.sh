#!/usr/bin/env bash
# A one-node Slurm on this machine, for the tests and for trying the Slurm executor:
#   scripts/slurm_local.sh start   installs slurmctld, slurmd, slurm-client and munge when
#                                  missing and starts whichever of munged, slurmctld and slurmd
#                                  is not running (writing the configuration first when a Slurm
#                                  daemon is started); daemons already running, and the jobs
#                                  they hold, are left alone; waits until the node takes jobs
#   scripts/slurm_local.sh stop    ends the daemons this script started, and only those
# Both are safe to repeat, and two test runs (or a test and a user) can share the Slurm.
# Meant for a machine without systemd or cgroups for Slurm: the daemons run directly as root,
# processes tracked by /proc, tasks not confined.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The process ids of the daemons this script started.
STARTED=/run/varkon_slurm_local

running() { pgrep -x "$1" >/dev/null; }

# Records the daemon $1 (its own pid file $2) as started here.
record() {
  as_root mkdir -p "$STARTED"
  for _ in $(seq 50); do
    if [ -s "$2" ]; then
      as_root cp "$2" "$STARTED/$1.pid"
      return 0
    fi
    sleep 0.1
  done
}

stop() {
  local daemon pid
  for daemon in slurmd slurmctld munged; do
    [ -s "$STARTED/$daemon.pid" ] || continue
    pid="$(cat "$STARTED/$daemon.pid")"
    # Only that process, and only while it is still that daemon.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$daemon" ]; then
      as_root kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        [ -d "/proc/$pid" ] || break
        sleep 0.1
      done
    fi
    as_root rm -f "$STARTED/$daemon.pid"
  done
}

start() {
  local missing=()
  for p in slurmctld slurmd slurm-client munge; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if running munged && running slurmctld && running slurmd; then
    echo "slurm_local: munged, slurmctld and slurmd already run; left as they are"
    wait_for_node
    return
  fi
  local host cpus memory
  host="$(hostname -s)"
  cpus="$(nproc)"
  memory="$(awk '/MemTotal/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)"
  as_root mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm /run/munge
  # The configuration is written only for daemons started now; running ones keep theirs.
  if ! running slurmctld && ! running slurmd; then
    as_root tee /etc/slurm/slurm.conf >/dev/null <<CONF
# Written by scripts/slurm_local.sh: one node, this machine.
ClusterName=varkon
SlurmctldHost=${host}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldPidFile=/run/slurmctld.pid
SlurmdPidFile=/run/slurmd.pid
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
MaxArraySize=1001
SchedulerParameters=sched_interval=1
NodeName=${host} CPUs=${cpus} RealMemory=${memory} State=UNKNOWN
PartitionName=local Nodes=${host} Default=YES MaxTime=INFINITE State=UP
CONF
  fi
  if [ ! -s /etc/munge/munge.key ]; then
    as_root sh -c 'dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 2>/dev/null'
  fi
  as_root chown munge:munge /etc/munge/munge.key /run/munge
  as_root chmod 400 /etc/munge/munge.key
  if ! running munged; then
    as_root runuser -u munge -- /usr/sbin/munged
    record munged /run/munge/munged.pid
  fi
  # Without -c the controller keeps the queue it saved: jobs survive a restart.
  if ! running slurmctld; then
    as_root /usr/sbin/slurmctld
    record slurmctld /run/slurmctld.pid
  fi
  if ! running slurmd; then
    as_root /usr/sbin/slurmd
    record slurmd /run/slurmd.pid
  fi
  wait_for_node
}

# Waits until the node takes jobs (idle, or busy with some already).
wait_for_node() {
  local state
  for _ in $(seq 150); do
    state="$(sinfo -h -o %t 2>/dev/null | head -1)"
    case "$state" in
      idle | mix | alloc | comp)
        echo "slurm_local: node $(hostname -s) ${state} ($(nproc) processors)"
        return 0
        ;;
    esac
    sleep 0.2
  done
  echo "slurm_local: the node did not become idle; sinfo says: $(sinfo 2>&1)" >&2
  tail -5 /var/log/slurm/slurmctld.log /var/log/slurm/slurmd.log >&2 || true
  return 1
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
