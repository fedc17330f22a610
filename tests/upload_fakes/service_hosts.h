#pragma once

#include "upload/upload_service.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/tolvane_fake.h"

namespace upload_fakes {

// The hosts that send the upload service to these fakes instead of the real services.
inline upload::UploadService::Hosts service_hosts(const FakeTolvane& tolvane,
                                                  const FakeGoFile& gofile) {
  upload::UploadService::Hosts hosts;
  hosts.tolvane = {tolvane.api_host(), FakeTolvane::kShareHost, tolvane.storage_host()};
  hosts.gofile = {gofile.host(), gofile.host(), FakeGoFile::kShareHost};
  return hosts;
}

}  // namespace upload_fakes
