#!/usr/bin/env bash
# A one-node Slurm on this machine, for the tests and for trying the Slurm executor:
#   scripts/slurm_local.sh start   installs slurmctld, slurmd, slurm-client and munge when
#                                  missing, writes the configuration, starts munged, slurmctld
#                                  and slurmd, and waits until the node is idle
#   scripts/slurm_local.sh stop    ends them
# Both are safe to repeat. Meant for a machine without systemd or cgroups for Slurm: the
# daemons run directly as root, processes tracked by /proc, tasks not confined.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

stop() {
  for daemon in slurmd slurmctld munged; do
    as_root pkill -x "$daemon" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    pgrep -x slurmd >/dev/null || pgrep -x slurmctld >/dev/null || pgrep -x munged >/dev/null || return 0
    sleep 0.1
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
  stop
  local host cpus memory
  host="$(hostname -s)"
  cpus="$(nproc)"
  memory="$(awk '/MemTotal/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)"
  as_root mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm /run/munge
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
  if [ ! -s /etc/munge/munge.key ]; then
    as_root sh -c 'dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 2>/dev/null'
  fi
  as_root chown munge:munge /etc/munge/munge.key /run/munge
  as_root chmod 400 /etc/munge/munge.key
  as_root runuser -u munge -- /usr/sbin/munged
  as_root /usr/sbin/slurmctld -c
  as_root /usr/sbin/slurmd
  for _ in $(seq 150); do
    if [ "$(sinfo -h -o %t 2>/dev/null)" = "idle" ]; then
      echo "slurm_local: node ${host} idle (${cpus} processors)"
      return 0
    fi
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
