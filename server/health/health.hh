// The face of the health domain: the server is up, what it runs on and how busy it is. Other
// domains need nothing of it; the app builds it.
#pragma once

namespace qv {

class JobsDomain;
class Router;

class HealthDomain {
 public:
  HealthDomain(Router& router, JobsDomain& jobs);
};

}  // namespace qv
