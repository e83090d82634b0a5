// The face of the models domain: the engines' models and their installation. Other domains need
// nothing of it; the app builds it.
#pragma once

namespace qv {

class Pipeline;
class Router;

class ModelsDomain {
 public:
  ModelsDomain(Router& router, Pipeline& pipeline);
};

}  // namespace qv
