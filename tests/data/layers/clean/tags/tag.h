#pragma once

#include <queue>
