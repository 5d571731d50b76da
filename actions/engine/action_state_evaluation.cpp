#include "actions/engine/action_state_evaluation.h"

ActionEvaluationServices::~ActionEvaluationServices() = default;
