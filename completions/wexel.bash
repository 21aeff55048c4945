# bash completion for wexel. The options come before the message: once a word
# is not an option, that word is the message and every word after it is
# literal text (button labels), so nothing is offered for it.
_wexel()
{
    local cur=${COMP_WORDS[COMP_CWORD]} word i
    local kinds="--empty --info --idea --warning --stop"
    local options="--modal --selectable --textcontrol"
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --empty | --info | --idea | --warning | --stop) kinds= ;;
            --modal | --selectable) options=${options/$word/} ;;
            --textcontrol)
                options=${options/$word/}
                # The next word is the field's default text, whatever it is.
                ((++i < COMP_CWORD)) || return 0
                ;;
            *) return 0 ;;
        esac
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$kinds $options" -- "$cur")
    fi
    return 0
}
complete -F _wexel wexel
