#pragma once
#include "widgets_pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
