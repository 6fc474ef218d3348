# shellcheck shell=bash
# Sourced by the fleet test and the fleet benchmark: ansible-playbook as an
# operator runs it, with Ansible's SSH defaults (ControlPersist, a PTY asked
# for), and its home, folders, known hosts and control sockets all in one
# work folder.
#   operator_ssh_options WORK        the SSH options beyond those defaults
#   operator_playbook WORK ARGS...   ansible-playbook ARGS...
#   operator_connections_end WORK    ends the persistent connections it left

operator_ssh_options() {
  echo "-o UserKnownHostsFile=$1/known_hosts -o StrictHostKeyChecking=accept-new -o IdentitiesOnly=yes -o ConnectTimeout=10"
}

operator_playbook() {
  local work=$1
  shift
  mkdir -p "$work/home"
  env HOME="$work/home" ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/local-tmp" \
    ANSIBLE_SSH_CONTROL_PATH_DIR="$work/ansible/cp" \
    ANSIBLE_SSH_ARGS="-C -o ControlMaster=auto -o ControlPersist=60s $(operator_ssh_options "$work")" \
    ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=false ANSIBLE_PYTHON_INTERPRETER=auto_silent \
    ansible-playbook "$@"
}

# A master names its socket in its process title ("ssh: PATH [mux]"), the
# client on its command line.
operator_connections_end() {
  pkill -f "$1/ansible/cp/" 2>/dev/null
  return 0
}
