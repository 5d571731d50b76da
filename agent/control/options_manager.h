#pragma once

// OptionsManager: the agent's one front end to its settings and its own persistent state.

class OptionsManager {
 public:
  static OptionsManager& The();

  // ---- cached controls, locations, listen port --------------------------------------------

  // ---- persistent agent state (global options) ---------------------------------------------

  // ---- relay URLs and relay lists -----------------------------------------------------------

  // ---- action lock, site allow-list, quarantine ---------------------------------------------

  // ---- proxy and other cached settings ------------------------------------------------------

 private:
  OptionsManager();
};
