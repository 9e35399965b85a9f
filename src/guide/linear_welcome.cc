/*
 * Speaks the start of a test as plain lines and waits for one of three keys. show_linear_welcome
 * says how many questions there are, the time allowed and the pass mark, then reads keys until
 * Enter starts the test or Escape gives it up. E goes through tell_the_keys, which waits for no
 * key and so also serves the tutorial in linear mode.
 */
#include "guide/linear_welcome.h"

#include <string>

#include "core/linear.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

const char* const kWelcomeKeys =
    "Entrée pour commencer, E pour l'explication des touches, Échap pour abandonner : "_cp;

}  // namespace

WelcomeChoice show_linear_welcome(Program& p) {
  say(p, "Bienvenue. Test limité en temps, en mode linéaire."_cp);
  say(p,
      "Ce test est destiné aux personnes habilitées. Le niveau de certaines questions est "
      "hautement spécialisé."_cp);
  // The time is said one minute higher than the stored count: with minutes_left at 59, the line
  // says 60.
  say(p, "Ce test comprend " + std::to_string(p.run.question_count) +
             " questions. Le temps accordé est de "_cp + std::to_string(p.run.minutes_left + 1) +
             " minutes.");
  say(p, "Vos bonnes réponses doivent être supérieures à "_cp +
             std::to_string(p.settings.pass_percent) + " pour cent.");
  say(p, "Bonne chance.");
  ask(p, kWelcomeKeys);
  for (;;) {
    switch (read_whole_key(p.console)) {
      case 'E':
      case 'e':
        tell_the_keys(p);
        ask(p, kWelcomeKeys);
        break;
      case kKeyEnter:
        return WelcomeChoice::kStart;
      case kKeyEscape:
        say(p, "Test abandonné.");
        return WelcomeChoice::kAbandon;
      // The prompt is asked again after a refused key, so the last line heard is the one that
      // names the choices.
      default:
        say(p, "Touche sans effet."_cp);
        ask(p, kWelcomeKeys);
        break;
    }
  }
}

void tell_the_keys(Program& p) {
  say(p, "Explication des touches.");
  say(p,
      "Chaque question vient en un bloc : son numéro, la question, puis une ligne par "
      "réponse, de A à E au plus."_cp);
  say(p,
      "Tapez la lettre d'une réponse pour la choisir ; une autre lettre change votre choix. "
      "Entrée valide la réponse et passe à la question suivante."_cp);
  say(p,
      "Échap marque la question douteuse, ou retire la marque. T ou point d'interrogation "
      "donne le temps restant ; R relit la question avec votre choix."_cp);
  say(p,
      "Le temps est dit à mi-parcours, à 5 minutes, à 1 minute avec un bip, et à 30 "
      "secondes."_cp);
  say(p,
      "Après la dernière question, le résumé donne vos réponses ; tapez le numéro d'une "
      "question pour la revoir, ou Entrée pour finir et voir vos résultats."_cp);
}

}  // namespace kiz
