#include "sessions/setup_script.hpp"

namespace vexlor {

std::vector<std::string> setup_then_run_args(const std::string& shell, const std::vector<std::string>& setup,
                                             const std::string& program, const std::vector<std::string>& args) {
    // Fixed text: the commands, the program and its arguments only ever arrive as "$1"... so
    // nothing in them is read by this script's shell.
    static const std::string script = R"(shell=$1; n=$2; shift 2
i=0
while [ "$i" -lt "$n" ]; do
  i=$((i + 1)); cmd=$1; shift
  printf '\033[1m[setup %d/%d]\033[0m %s\n' "$i" "$n" "$cmd"
  "$shell" -c "$cmd"; code=$?
  if [ "$code" -ne 0 ]; then
    printf '\n\033[31mSetup command %d of %d failed with exit code %d:\033[0m %s\n' "$i" "$n" "$code" "$cmd"
    printf 'Start anyway? [y/N] '
    answer=; read -r answer
    case $answer in
      [yY]*) ;;
      *) printf 'Cancelled. The worktree is kept as it is.\n'; exit "$code" ;;
    esac
    while [ "$i" -lt "$n" ]; do i=$((i + 1)); shift; done
    break
  fi
done
[ "$code" = 0 ] && printf '\033[1m[setup done]\033[0m\n'
exec "$@"
)";
    std::vector<std::string> out = {"-c", "code=0; " + script, "vexlor-setup", shell, std::to_string(setup.size())};
    out.insert(out.end(), setup.begin(), setup.end());
    out.push_back(program);
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

}  // namespace vexlor
