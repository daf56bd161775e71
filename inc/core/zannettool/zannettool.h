// Everything a host of the network-client library includes.
#pragma once

#include "zanftpclient.h"
#include "zannetclient.h"
#include "zannetfilesend.h"
#include "zannetntpclient.h"
#include "zansmtpclient.h"
#include "zansystime.h"
