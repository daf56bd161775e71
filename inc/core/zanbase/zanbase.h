// The whole base library in one include.
#pragma once

#include "zandef.h"
#include "zanobject.h"
#include "zanthread.h"
#include "zanmutex.h"
#include "zantimer.h"
#include "zansignal.h"
#include "zanqueue.h"
#include "zantime.h"
#include "zanmask.h"
#include "zanlistt.h"
#include "zanlist.h"
#include "zanarrayt.h"
#include "zanstring.h"
#include "zanbase64.h"
#include "zansocket.h"
#include "zanpacket.h"
